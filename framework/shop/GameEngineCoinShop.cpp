/*
 * Keeps a persistent coin balance and the shop catalogue. The bank is reached through the global
 * pointer that Instance fills on first use, and it owns a GameEngineStorage on
 * "coinStorage.plist". Balance changes go through storeCoins, which writes the new balance with
 * its related keys as one batch and updates the cached balance only when the store accepts it.
 * Groups and items come from an enciphered property list, and bought items are boolean keys
 * "Item_" plus the item name.
 */
#include "framework/shop/GameEngineCoinShop.h"

#include <algorithm>
#include <limits>

#include "engine/textures/QNFileUtils.h"
#include "framework/online/GameEngineFacebook.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

// Null until the first Instance call; it is cleared by the destructor of the instance it points
// to.
GameEngineCoinShop* gameEngineCoinShop = nullptr;

// ---- items and groups ----

GameEngineCoinShopItem* GameEngineCoinShopItem::itemWithName(const std::string& itemName, const std::string& imagePath,
                                                             const std::string& description, int32_t price,
                                                             const std::string& currency,
                                                             const platform::PlistValue& data,
                                                             const platform::PlistValue& dict) {
    auto* item = new GameEngineCoinShopItem();
    return autoreleasedIf(item, item->initWithName(itemName, imagePath, description, price, currency, data, dict));
}

bool GameEngineCoinShopItem::initWithName(const std::string& itemName, const std::string& imagePath,
                                          const std::string& description, int32_t price, const std::string& currency,
                                          const platform::PlistValue& data, const platform::PlistValue& dict) {
    _itemName = itemName;
    _imagePath = imagePath;
    _description = description;
    _price = price;
    _currency = currency;
    _data = data;
    _dict = dict;
    return true;
}

GameEngineCoinShopGroup* GameEngineCoinShopGroup::groupWithName(const std::string& name) {
    auto* group = new GameEngineCoinShopGroup();
    return autoreleasedIf(group, group->initWithName(name));
}

bool GameEngineCoinShopGroup::initWithName(const std::string& name) {
    _groupName = name;
    _items.clear();
    return true;
}

void GameEngineCoinShopGroup::addCoinShopItem(GameEngineCoinShopItem* item) {
    if (!item) return;
    // An item added while no bank exists reaches the group only, never the bank's flat list.
    if (gameEngineCoinShop) gameEngineCoinShop->_items.emplace_back(item);
    _items.emplace_back(item);
}

GameEngineCoinShopItem* GameEngineCoinShopGroup::getItemByName(const std::string& name) const {
    for (const auto& item : _items)
        if (item->itemName() == name) return item.get();
    return nullptr;
}

// ---- the bank ----

GameEngineCoinShop* GameEngineCoinShop::Instance() {
    if (!gameEngineCoinShop) {
        gameEngineCoinShop = new GameEngineCoinShop();
        gameEngineCoinShop->init();
    }
    return gameEngineCoinShop;
}

GameEngineCoinShop::~GameEngineCoinShop() {
    if (gameEngineCoinShop == this) gameEngineCoinShop = nullptr;
}

bool GameEngineCoinShop::init() {
    _groups.clear();
    _items.clear();
    // The balance is read once here, 10000 when the store has no "coins". Calling init again also
    // drops the groups and items loaded so far.
    _storage = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _storage->initWithFile("coinStorage.plist");
    _availableCoins = _storage->getIntValueForKey("coins", 10000);
    return true;
}

namespace {
// Sums stay in range instead of wrapping.
int32_t saturatingAdd(int32_t a, int32_t b) {
    // The sum is computed in 64 bits, then clamped: INT32_MAX + 1 gives INT32_MAX, and INT32_MIN -
    // 1 gives INT32_MIN.
    const int64_t sum = int64_t(a) + b;
    return int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
}  // namespace

// The balance changes together with the keys that go with it, all or none, saved once, and only when
// the store takes them: the balance shown is always the one the store holds.
bool GameEngineCoinShop::storeCoins(int32_t coins, std::vector<std::pair<std::string, platform::PlistValue>> with) {
    // The balance goes in the same batch, so it is stored together with the other keys or not at
    // all.
    with.emplace_back("coins", int(coins));
    // On refusal the cached balance stays as it was and nothing is saved.
    if (!_storage->setValuesForKeys(std::move(with))) return false;
    _availableCoins = coins;
    _storage->save();
    return true;
}

void GameEngineCoinShop::setAvailableCoins(int32_t coins) { storeCoins(coins, {}); }

void GameEngineCoinShop::coinsEarned(int32_t n) {
    storeCoins(saturatingAdd(_availableCoins, n), {{"coins_earned", int(saturatingAdd(earnedCoins(), n))}});
}

void GameEngineCoinShop::coinsPurchased(int32_t n) {
    storeCoins(saturatingAdd(_availableCoins, n), {{"coins_purchased", int(saturatingAdd(purchasedCoins(), n))}});
}

namespace {
// -INT32_MIN does not fit in int32_t, so it maps to INT32_MAX, one below its true magnitude.
int32_t negated(int32_t n) { return n == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -n; }
}  // namespace

// There is no spent counter and no lower bound; a negative n raises the balance.
void GameEngineCoinShop::coinsSpent(int32_t n) { storeCoins(saturatingAdd(_availableCoins, negated(n)), {}); }

void GameEngineCoinShop::purchaseItem(const std::string& itemName) {
    _storage->setValueForKey("Item_" + itemName, true);
    _storage->save();
}

bool GameEngineCoinShop::buyItem(const std::string& itemName, int32_t price) {
    // Example: with a balance of 100, price 30 stores coins 70 and Item_<name> true together; with
    // a balance of 20 it returns false and writes nothing.
    return coinsAvailable(price) &&
           storeCoins(saturatingAdd(_availableCoins, negated(price)), {{"Item_" + itemName, true}});
}

bool GameEngineCoinShop::itemPurchased(const std::string& itemName) const {
    return !itemName.empty() && _storage->getBoolValueForKey("Item_" + itemName);
}

int32_t GameEngineCoinShop::purchasedCoins() const { return _storage->getIntValueForKey("coins_purchased"); }
int32_t GameEngineCoinShop::earnedCoins() const { return _storage->getIntValueForKey("coins_earned"); }

GameEngineCoinShopGroup* GameEngineCoinShop::getGroupByName(const std::string& name) const {
    for (const auto& group : _groups)
        if (group->groupName() == name) return group.get();
    return nullptr;
}

void GameEngineCoinShop::addCoinShopGroup(GameEngineCoinShopGroup* group) {
    if (group) _groups.emplace_back(group);
}

namespace {
// Values of another kind than the definition asks for read as absent.
// A definition is a short list of groups and items: the largest is far below this.
constexpr size_t kDefinitionBudget = 4u << 20;

std::string stringOf(const platform::PlistValue& v) {
    const std::string* s = v.string();
    return s ? *s : std::string();
}
}  // namespace

// A name that is not a plain file name is never read. Files over kDefinitionBudget (4 MiB) are
// refused with their own log line, and other read failures are logged as invalid.
void GameEngineCoinShop::addCoinShopDefinitionFrom(const std::string& name) {
    // Only a plain name: the definition name must not reach outside the bundle.
    const std::string path = platform::isPlainFileName(name + ".csd")
                                 ? qnpath::appendingPathComponent(QNFileUtils::sharedFileUtils()->bundle(), name + ".csd")
                                 : std::string();
    std::string why;
    std::optional<std::string> bytes = path.empty() ? std::nullopt : platform::readFileBytes(path, kDefinitionBudget, &why);
    if (!bytes && !platform::isOverLimit(why)) {
        QNLog("addCoinShopDefinitionFrom: invalid definition file %s", name.c_str());
        return;
    }
    if (!bytes) {
        QNLog("addCoinShopDefinitionFrom: definition file %s is larger than %zu bytes, refused", name.c_str(),
              kDefinitionBudget);
        return;
    }
    // The file is deciphered with the same repeating-key XOR that enciphers it, then parsed as a
    // property list whose root must be a dictionary.
    const std::vector<std::uint8_t> clear =
        encrypt(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), kGameEngineKeyCoinShop);
    std::optional<platform::PlistValue> root = platform::parsePlist(std::string(clear.begin(), clear.end()));
    if (!root || !root->isDict()) {
        QNLog("addCoinShopDefinitionFrom: invalid definition file %s", name.c_str());
        return;
    }

    const platform::PlistValue::Array* categories = (*root)["Categories"].array();
    if (!categories) return;
    for (const platform::PlistValue& groupDict : *categories) {
        if (!groupDict.isDict()) continue;
        GameEngineCoinShopGroup* group = GameEngineCoinShopGroup::groupWithName(stringOf(groupDict["Name"]));
        // The group joins the bank before its items are read, so it stays listed even when all of
        // its items are skipped.
        addCoinShopGroup(group);
        // Presence of the key marks the group whatever its value; when several groups carry it,
        // the last one loaded wins.
        if (groupDict.contains("PrimaryPurchaseGroup")) _primaryCoinsGroup = group;
        const platform::PlistValue::Array* items = groupDict["Items"].array();
        if (!items) continue;
        for (const platform::PlistValue& itemDict : *items) {
            if (!itemDict.isDict()) continue;
            const std::string itemName = stringOf(itemDict["ID"]);
            // The item is skipped outright when GameEngineFacebook reports no support.
            if (itemName == "FacebookLike" && !GameEngineFacebook::Instance()->isSupported()) continue;
            std::string image = stringOf(itemDict["Image"]);
            if (!image.empty() && !platform::isPlainFileName(image)) {
                QNLog("addCoinShopDefinitionFrom: image '%s' of item '%s' in %s is not a plain file name", image.c_str(),
                      itemName.c_str(), name.c_str());
                // A bad image name is dropped, but the item is still added, without an image.
                image.clear();
            }
            // Integer and real prices go through intValue; any other kind, or a missing price,
            // makes the item cost 0.
            const platform::PlistValue& price = itemDict["Price"];
            group->addCoinShopItem(GameEngineCoinShopItem::itemWithName(
                itemName, image, stringOf(itemDict["Description"]), price.isInteger() || price.isReal() ? price.intValue() : 0,
                stringOf(itemDict["Currency"]), itemDict["Data"], itemDict));
        }
    }
}
