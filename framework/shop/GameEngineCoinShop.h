#pragma once
// The coin bank: the balance with counters of coins earned in play and credited from outside it,
// the items that coins buy, grouped, and which items have been bought. Balance and bought items are
// written through to the store "coinStorage.plist" on every change; a change the store refuses
// leaves the balance as the store holds it. Groups and items come from enciphered coin-shop
// definitions (".csd") in the bundle.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class GameEngineStorage;

class GameEngineCoinShopItem : public NSObject {
public:
    static GameEngineCoinShopItem* itemWithName(const std::string& itemName, const std::string& imagePath,
                                                const std::string& description, int32_t price,
                                                const std::string& currency, const platform::PlistValue& data,
                                                const platform::PlistValue& dict);
    bool initWithName(const std::string& itemName, const std::string& imagePath, const std::string& description,
                      int32_t price, const std::string& currency, const platform::PlistValue& data,
                      const platform::PlistValue& dict);

    const std::string& itemName() const { return _itemName; }
    // The text shown in the item's row.
    std::string description() const override { return _description; }
    int32_t price() const { return _price; }
    const std::string& imagePath() const { return _imagePath; }
    const std::string& currency() const { return _currency; }
    // For the game; None when the definition has no "Data".
    const platform::PlistValue& data() const { return _data; }
    // The item's whole entry of the definition.
    const platform::PlistValue& dict() const { return _dict; }

protected:
    ~GameEngineCoinShopItem() override = default;

private:
    std::string _itemName, _description;
    int32_t _price = 0;
    std::string _imagePath, _currency;
    platform::PlistValue _data, _dict;
};

class GameEngineCoinShopGroup : public NSObject {
public:
    static GameEngineCoinShopGroup* groupWithName(const std::string& name);
    bool initWithName(const std::string& name);

    // Appends the item to the bank's items, then to the group's.
    void addCoinShopItem(GameEngineCoinShopItem* item);
    // The first item of exactly that name, or nullptr.
    GameEngineCoinShopItem* getItemByName(const std::string& name) const;

    const std::string& groupName() const { return _groupName; }
    const std::vector<Ref<GameEngineCoinShopItem>>& items() const { return _items; }

protected:
    ~GameEngineCoinShopGroup() override = default;

private:
    std::string _groupName;
    std::vector<Ref<GameEngineCoinShopItem>> _items;
};

class GameEngineCoinShop : public NSObject {
public:
    // First call: creates it into gameEngineCoinShop.
    static GameEngineCoinShop* Instance();
    // Opens "coinStorage.plist"; the balance is its "coins", 10000 when absent.
    bool init();

    void coinsEarned(int32_t n);
    void coinsPurchased(int32_t n);
    // Not bounded below: callers ask coinsAvailable first.
    void coinsSpent(int32_t n);
    bool coinsAvailable(int32_t n) const { return _availableCoins >= n; }
    // Marks the item bought; the balance is the caller's.
    void purchaseItem(const std::string& itemName);
    // Marks the item bought and takes its price, both or neither, in one save. False when the balance
    // is short of the price or the store refuses the change (one line).
    bool buyItem(const std::string& itemName, int32_t price);
    bool itemPurchased(const std::string& itemName) const;

    // The first group of exactly that name, or nullptr.
    GameEngineCoinShopGroup* getGroupByName(const std::string& name) const;
    void addCoinShopGroup(GameEngineCoinShopGroup* group);
    // Loads "<name>.csd" from the bundle and appends its groups and items (twice when loaded twice).
    void addCoinShopDefinitionFrom(const std::string& name);

    const std::vector<Ref<GameEngineCoinShopGroup>>& groups() const { return _groups; }
    const std::vector<Ref<GameEngineCoinShopItem>>& items() const { return _items; }
    int32_t availableCoins() const { return _availableCoins; }
    // Written through, as every change of the balance.
    void setAvailableCoins(int32_t coins);
    GameEngineCoinShopGroup* primaryCoinsGroup() const { return _primaryCoinsGroup; }
    void setPrimaryCoinsGroup(GameEngineCoinShopGroup* group) { _primaryCoinsGroup = group; }
    GameEngineStorage* storage() const { return _storage; }
    int32_t purchasedCoins() const;
    int32_t earnedCoins() const;

protected:
    ~GameEngineCoinShop() override;

private:
    friend class GameEngineCoinShopGroup;  // appends to items
    bool storeCoins(int32_t coins, std::vector<std::pair<std::string, platform::PlistValue>> with);

    int32_t _availableCoins = 0;
    Ref<GameEngineStorage> _storage;
    std::vector<Ref<GameEngineCoinShopGroup>> _groups;
    std::vector<Ref<GameEngineCoinShopItem>> _items;
    Ref<GameEngineCoinShopGroup> _primaryCoinsGroup;
};

extern GameEngineCoinShop* gameEngineCoinShop;
