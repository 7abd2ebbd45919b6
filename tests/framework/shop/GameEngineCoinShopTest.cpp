// The coin bank: its store, and coin-shop definitions read from enciphered bundle files.
#include <gtest/gtest.h>

#include <functional>

#include "support/PlistBuilders.h"
#include "ShopTestSupport.h"
#include "engine/textures/QNFileUtils.h"
#include "framework/online/GameEngineFacebook.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/Paths.h"

using platform::PlistValue;
using testsupport::dict;

namespace {

// Each test gets a temporary bundle folder for definition files, and its own bank through the
// ShopScope member. The shared file lookup and the page-like support flag are process-wide, so
// they are set here and restored after each test.
class CoinShopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bundle is redirected before any definition is read, so that
        // addCoinShopDefinitionFrom finds the files that writeDefinition puts in the temporary
        // folder.
        QNFileUtils::sharedFileUtils()->setBundle(bundle.path());
        // The page-like flag is saved because tests switch it, and the singleton outlives the
        // test.
        savedLike = GameEngineFacebook::Instance()->isSupported();
    }
    void TearDown() override {
        GameEngineFacebook::Instance()->setIsSupported(savedLike);
        // The real bundle is restored and cached entries are purged, so that nothing resolved
        // under the temporary folder is used after that folder is gone.
        QNFileUtils::sharedFileUtils()->setBundle(platform::bundlePath());
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    // Writes "<name>.csd" enciphered as the content tools do.
    void writeDefinition(const std::string& name, const std::string& clear) {
        // The clear text is enciphered with the coin-shop key.
        // AMissingOrUnreadableDefinitionChangesNothing shows that a plain, unenciphered file is
        // refused.
        const std::vector<std::uint8_t> bytes = encrypt(std::vector<std::uint8_t>(clear.begin(), clear.end()), kGameEngineKeyCoinShop);
        testsupport::writeFile(bundle.file(name + ".csd"), std::string(bytes.begin(), bytes.end()));
    }
    // Names are kept in the bank's own item order, so the expectations check both order and
    // repeats.
    static std::vector<std::string> itemNames(const std::vector<Ref<GameEngineCoinShopItem>>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i->itemName());
        return out;
    }

    shoptest::ShopScope shop;
    testsupport::TempDir bundle;
    bool savedLike = false;
};

}  // namespace

// restartBank releases the bank and builds a new one from the store, so the values after it prove
// each change was saved. 10000 + 50 earned + 20 purchased − 30 spent = 10040.
TEST_F(CoinShopTest, TheBankStartsAt10000AndKeepsEveryChange) {
    GameEngineCoinShop* bank = GameEngineCoinShop::Instance();
    EXPECT_EQ(bank->availableCoins(), 10000);
    EXPECT_EQ(bank->earnedCoins(), 0);
    EXPECT_EQ(bank->purchasedCoins(), 0);
    EXPECT_FALSE(bank->itemPurchased("Ball"));
    EXPECT_FALSE(bank->itemPurchased(""));
    EXPECT_TRUE(bank->groups().empty());

    bank->coinsEarned(50);
    bank->coinsPurchased(20);
    bank->coinsSpent(30);
    bank->purchaseItem("Ball");

    bank = shop.restartBank();
    EXPECT_EQ(bank->availableCoins(), 10040);
    EXPECT_EQ(bank->earnedCoins(), 50);
    EXPECT_EQ(bank->purchasedCoins(), 20);
    EXPECT_TRUE(bank->itemPurchased("Ball"));
    EXPECT_FALSE(bank->itemPurchased("Boot"));

    // Spending is not bounded here; callers ask first.
    EXPECT_FALSE(bank->coinsAvailable(10041));
    // Spending 10041 from 10040 leaves −1. coinsAvailable(0) is then false, because the balance is
    // below zero.
    bank->coinsSpent(10041);
    EXPECT_EQ(bank->availableCoins(), -1);
    EXPECT_FALSE(bank->coinsAvailable(0));
    EXPECT_EQ(shop.restartBank()->availableCoins(), -1);
}

namespace {

// A coin store holding `entries` and a text, `room` bytes under the store's limit written.
std::string coinStoreWithRoom(size_t room, PlistValue entries) {
    entries.set("notes", "");
    // The size is measured with empty notes, and the notes are then padded with single-byte
    // characters. The written store is then exactly kMaxFileBytes − room bytes. With room 0, any
    // change that grows the file is over the limit.
    const size_t base = platform::xmlPlistSize(entries);
    entries.set("notes", std::string(GameEngineStorage::kMaxFileBytes - room - base, 'n'));
    return platform::serializePlist(entries);
}

}  // namespace

// The balance was kept in memory when the store refused it: the game showed 109,800 coins and the
// file held 9,800. A change of the balance goes with its counter or item, all or none, and one the
// store refuses leaves the balance as the store holds it, with one line.
TEST_F(CoinShopTest, ABalanceTheStoreRefusesIsNeitherShownNorCounted) {
    // Each change grows the store, either through a larger number or a new key. coinsSpent with a
    // negative amount raises the balance, so the store refuses all five.
    const std::pair<const char*, std::function<void(GameEngineCoinShop*)>> changes[] = {
        {"coins earned", [](GameEngineCoinShop* b) { b->coinsEarned(100000); }},
        {"coins credited", [](GameEngineCoinShop* b) { b->coinsPurchased(100000); }},
        {"coins spent", [](GameEngineCoinShop* b) { b->coinsSpent(-100000); }},
        {"a balance set", [](GameEngineCoinShop* b) { b->setAvailableCoins(109800); }},
        {"an item bought", [](GameEngineCoinShop* b) { EXPECT_FALSE(b->buyItem("Ball", 100)); }},
    };
    const std::string path = platform::documentPath("coinStorage.plist");
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // The store is rewritten to 9800 at its limit for each change, so every case starts from
        // the same full file.
        testsupport::writeFile(path, coinStoreWithRoom(0, dict({{"coins", 9800}})));
        GameEngineCoinShop* bank = shop.restartBank();
        ASSERT_EQ(bank->availableCoins(), 9800);
        testsupport::LogCapture log;
        change(bank);
        // Exactly one log line is expected for each refused change.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(bank->availableCoins(), 9800);
        EXPECT_EQ(bank->earnedCoins(), 0);
        EXPECT_EQ(bank->purchasedCoins(), 0);
        EXPECT_FALSE(bank->itemPurchased("Ball"));
        // Reading the file back shows that nothing was partly written: the balance is unchanged
        // and no counter or item key appeared.
        const auto file = platform::readPlistDictFile(path, nullptr, GameEngineStorage::kMaxFileBytes);
        ASSERT_TRUE(file);
        EXPECT_EQ((*file)["coins"], PlistValue(9800));
        for (const char* key : {"coins_earned", "coins_purchased", "Item_Ball"}) EXPECT_FALSE(file->contains(key)) << key;
        // A fresh bank agrees with the file, so memory and store never differed.
        EXPECT_EQ(shop.restartBank()->availableCoins(), 9800);
    }
}

// Of the four category entries, the bare number 3 is skipped. "More coins" has no items but still
// makes a group, which gives three groups. The "not an item" string is skipped too.
TEST_F(CoinShopTest, DefinitionsAddGroupsAndItemsInOrder) {
    const PlistValue shirt = dict({{"ID", "Shirt"}, {"Image", "shirt.png"}, {"Description", "Red shirt"}, {"Price", 300},
                                   {"Currency", "coins"}, {"Data", 7}, {"DetailedDescription", "Bright"}});
    const PlistValue root = dict({
        {"Categories",
         PlistValue::Array{
             dict({{"Name", "Kit"},
                   {"Items", PlistValue::Array{shirt, dict({{"ID", "FacebookLike"}}),
                                               // wrong kinds read as absent; a path is no plain image name
                                               dict({{"ID", "Odd"}, {"Price", "12"}, {"Description", 5}, {"Image", "../x.png"}}),
                                               PlistValue("not an item")}}}),
             dict({{"Name", "Coins"}, {"PrimaryPurchaseGroup", false}, {"Items", PlistValue::Array{dict({{"ID", "Bag"}})}}}),
             dict({{"Name", "More coins"}, {"PrimaryPurchaseGroup", "yes"}}),
             PlistValue(3),
         }},
        {"Other", "ignored"},
    });
    writeDefinition("shop", platform::serializePlist(root));
    GameEngineCoinShop* bank = GameEngineCoinShop::Instance();

    // With page likes unsupported, the FacebookLike item is left out on this load.
    GameEngineFacebook::Instance()->setIsSupported(false);
    {
        testsupport::LogCapture log;
        bank->addCoinShopDefinitionFrom("shop");
        EXPECT_TRUE(log.contains("addCoinShopDefinitionFrom: image '../x.png' of item 'Odd' in shop is not a plain file name"));
    }
    ASSERT_EQ(bank->groups().size(), 3u);
    EXPECT_EQ(itemNames(bank->items()), (std::vector<std::string>{"Shirt", "Odd", "Bag"}));
    EXPECT_EQ(bank->primaryCoinsGroup(), bank->groups()[2].get());  // the later one wins
    GameEngineCoinShopItem* s = bank->getGroupByName("Kit")->getItemByName("Shirt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->description(), "Red shirt");
    EXPECT_EQ(s->price(), 300);
    EXPECT_EQ(s->imagePath(), "shirt.png");
    EXPECT_EQ(s->currency(), "coins");
    EXPECT_EQ(s->data().intValue(), 7);
    EXPECT_EQ(*s->dict()["DetailedDescription"].string(), "Bright");
    // items()[1] is "Odd". Its string price and numeric description read as 0 and "". Its image
    // path was refused with the logged line, which leaves imagePath empty.
    GameEngineCoinShopItem* odd = bank->items()[1];
    EXPECT_EQ(odd->price(), 0);
    EXPECT_EQ(odd->description(), "");
    EXPECT_EQ(odd->imagePath(), "");

    // Where the page like is offered its item stays; loading again adds everything again.
    GameEngineFacebook::Instance()->setIsSupported(true);
    bank->addCoinShopDefinitionFrom("shop");
    // A second load appends rather than replaces. That gives 3 + 3 = 6 groups and 3 + 4 = 7 items,
    // with FacebookLike now kept.
    EXPECT_EQ(bank->groups().size(), 6u);
    EXPECT_EQ(itemNames(bank->items()), (std::vector<std::string>{"Shirt", "Odd", "Bag", "Shirt", "FacebookLike", "Odd", "Bag"}));
    // With two groups named "Kit", getGroupByName returns the first.
    EXPECT_EQ(bank->getGroupByName("Kit"), bank->groups()[0].get());
    // Index 5 is the "More coins" group from the second load, so the latest marked group becomes
    // primary.
    EXPECT_EQ(bank->primaryCoinsGroup(), bank->groups()[5].get());
}

// Each bad input logs the same single line and adds nothing. The inputs are: a missing file,
// deciphered bytes that are not a property list, an unenciphered file, an array root, empty text,
// a name reaching outside the bundle, and an empty name.
TEST_F(CoinShopTest, AMissingOrUnreadableDefinitionChangesNothing) {
    writeDefinition("garbage", "\x01\x02 not a property list");
    testsupport::writeFile(bundle.file("plain.csd"), platform::serializePlist(PlistValue::makeDict()));  // not enciphered
    writeDefinition("array", platform::serializePlist(PlistValue::makeArray()));
    writeDefinition("empty", "");
    GameEngineCoinShop* bank = GameEngineCoinShop::Instance();
    for (const std::string name : {"missing", "garbage", "plain", "array", "empty", "../outside", ""}) {
        testsupport::LogCapture log;
        bank->addCoinShopDefinitionFrom(name);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"addCoinShopDefinitionFrom: invalid definition file " + name});
    }
    // 4u << 20 is 4194304, so this text is one byte over the limit named in the message and is
    // refused with its own line.
    writeDefinition("huge", std::string((4u << 20) + 1, ' '));
    {
        testsupport::LogCapture log;
        bank->addCoinShopDefinitionFrom("huge");
        EXPECT_EQ(log.lines(), std::vector<std::string>{
                                   "addCoinShopDefinitionFrom: definition file huge is larger than 4194304 bytes, refused"});
    }
    // After every refusal the bank holds no groups or items and has no primary group.
    EXPECT_TRUE(bank->groups().empty());
    EXPECT_TRUE(bank->items().empty());
    EXPECT_EQ(bank->primaryCoinsGroup(), nullptr);
}
