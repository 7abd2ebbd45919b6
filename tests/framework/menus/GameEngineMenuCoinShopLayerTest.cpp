// The coin-shop layer on a menu file of 5 rows and a bank group of 7 items: paging, the two-step
// buy, running out of coins, and drags against taps.
#include <gtest/gtest.h>

#include <cstring>

#include "MenuTestSupport.h"
#include "framework/menus/GameEngineMenuCoinShopLayer.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/shop/ShopTestSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/input/ControllerKeys.h"

using namespace menutest;

namespace {

// Writes the items it is told were selected.
class RecordingShopLayer : public GameEngineMenuCoinShopLayer {
public:
    std::vector<std::string> selected;
    // Records the name only; the base class's handling of a selection is not called.
    void itemSelected(GameEngineCoinShopItem* item, GameEngineCoinShopGroup*) override { selected.push_back(item->itemName()); }
};

// Buttons get no image and an explicit size, 400×60 for rows and 40×40 for the rest; only rows get
// a click sound, which the layer takes over as lineDownAudio.
PlistValue node(const std::string& name, const char* type, float x, float y) {
    PlistValue e = entry({{"Name", name}, {"positionIPhone.x", x}, {"positionIPhone.y", y}});
    if (std::string(type) == "Button") {
        e.set("image", "");
        // rfind with position 0 returns 0 only when name starts with the prefix.
        e.set("size.x", name.rfind("spShopLine", 0) == 0 ? 400 : 40);
        e.set("size.y", name.rfind("spShopLine", 0) == 0 ? 60 : 40);
        if (name.rfind("spShopLine", 0) == 0) e.set("audioClick", "row.wav");
    } else if (std::string(type) == "Label") {
        e.set("Type", "Label");
        e.set("font", "font.fnt");
    } else {
        e.set("Type", "Sprite");
        e.set("imageIPhone", "pic.png");
    }
    return e;
}

// Row 1 sits at y 240 and row 5 at y 80, 40 points apart.
float rowY(int row) { return 280.0f - 40.0f * float(row); }  // rows 1 to 5

class CoinShopLayerTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        writeImage("pic.png", 8, 8);
        std::vector<PlistValue> nodes;
        // Each of the five rows gets the eight nodes the layer looks up by name, with suffixes 1
        // to 5.
        for (int i = 1; i <= 5; ++i) {
            const std::string n = std::to_string(i);
            const float y = rowY(i);
            nodes.push_back(node("spShopLine" + n, "Button", 200, y));
            nodes.push_back(node("btnShopBuyIcon" + n, "Button", 400, y));
            nodes.push_back(node("btnShopGetCoinsIcon" + n, "Button", 440, y));
            nodes.push_back(node("spShopItem" + n, "Sprite", 120, y));
            nodes.push_back(node("spShopText" + n, "Label", 150, y));
            nodes.push_back(node("spShopPrice" + n, "Label", 300, y));
            nodes.push_back(node("spShopPriceIcon" + n, "Sprite", 330, y));
            nodes.push_back(node("lblShopPriceText" + n, "Label", 350, y));
        }
        const char* buttons[] = {"btnShopListUp", "btnShopListDown", "btnShopCategoryPrev", "btnShopCategoryNext", "btnGetCoins"};
        float x = 40;
        // The pre-increment places these buttons at x 100, 160, 220, 280 and 340, on y 300.
        for (const char* b : buttons) nodes.push_back(node(b, "Button", x += 60, 300));
        for (const char* l : {"lblShopCategoryName", "lblDescription", "lblYourCoinsVal"}) nodes.push_back(node(l, "Label", 10, 10));
        writeMenu("shop", menuFile({{layer("Shop", nodes)}}));

        GameEngineCoinShop* bank = GameEngineCoinShop::Instance();
        GameEngineCoinShopGroup* kit = GameEngineCoinShopGroup::groupWithName("Kit");
        bank->addCoinShopGroup(kit);
        // Kit keeps this order; Free costs 0, and WatchVideo shows as a type-5 line reading "Watch
        // an Ad".
        const std::pair<const char*, int> items[] = {{"Shirt", 300}, {"Free", 0},  {"Boots", 100}, {"WatchVideo", 10},
                                                     {"Cap", 50},    {"Scarf", 70}, {"Flag", 80}};
        for (const auto& [name, price] : items) {
            PlistValue d = entry({{"DetailedDescription", std::string("About ") + name}});
            kit->addCoinShopItem(GameEngineCoinShopItem::itemWithName(name, "pic.png", std::string(name) + " text", price,
                                                                      "coins", PlistValue(), d));
        }
        GameEngineCoinShopGroup* coins = GameEngineCoinShopGroup::groupWithName("Coins");
        // Coins holds a single item and becomes the primary coins group, which btnGetCoins opens.
        coins->addCoinShopItem(GameEngineCoinShopItem::itemWithName("Bag", "", "Bag", 0, "", PlistValue(), PlistValue()));
        bank->addCoinShopGroup(coins);
        bank->setPrimaryCoinsGroup(coins);
        // Boots is bought before the layer is shown, so its row shows no price.
        bank->purchaseItem("Boots");
        bank->coinsSpent(9750);  // 250 left
    }

    Ref<RecordingShopLayer> shown() {
        Ref<RecordingShopLayer> l = makeLayer<RecordingShopLayer>("shop", "Shop");
        l->show();
        return l;
    }
    // A missing label reads "(none)", so the comparison fails instead of dereferencing null.
    static std::string text(QNLabelBMFont* label) { return label ? label->string() : "(none)"; }
    // The price counts as shown only when all three price nodes are visible.
    static bool priceShown(GameEngineCoinShopLine* line) {
        return line->lblPrice()->visible() && line->spPriceIcon()->visible() && line->lblPriceText()->visible();
    }
    // Down and up at one point with no move in between, so this never counts as a drag.
    void tap(RecordingShopLayer* l, float x, float y) {
        l->qnDown(CGPointMake(x, y));
        l->qnUp(CGPointMake(x, y));
    }

    shoptest::ShopScope shop;
};

}  // namespace

TEST_F(CoinShopLayerTest, RowsShowTheGroupAndTheListScrollsToItsEnd) {
    Ref<RecordingShopLayer> l = shown();
    ASSERT_EQ(l->lines().size(), 5u);
    EXPECT_EQ(l->lineDownAudio(), "row.wav");
    // The row's click sound moves to the layer, and the frame button keeps none.
    EXPECT_EQ(l->lines()[0]->btnFrame()->audioClickPath(), "");
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblShopCategoryName"))), "Kit");
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblYourCoinsVal"))), "250");
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblDescription"))),
              "Select and item above for detailed description");
    EXPECT_TRUE(l->getNodeWithName("btnGetCoins")->visible());

    struct Row {
        int type;
        const char* text;
        bool price;
    };
    const Row rows[] = {{0, "Shirt text", true}, {0, "Free text", false}, {0, "Boots text", false},
                        {5, "Watch an Ad", true}, {0, "Cap text", true}};
    for (size_t i = 0; i < 5; ++i) {
        GameEngineCoinShopLine* line = l->lines()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(line->lineType(), rows[i].type);
        EXPECT_EQ(text(line->lblText()), rows[i].text);
        EXPECT_EQ(priceShown(line), rows[i].price);
        EXPECT_TRUE(line->btnFrame()->visible());
        EXPECT_FALSE(line->btnBuy()->visible());
        EXPECT_FALSE(line->btnGetCoins()->visible());
        EXPECT_EQ(line->spItem()->texture(), QNTextureCache::sharedTextureCache()->addImage("pic.png"));
    }
    EXPECT_EQ(text(l->lines()[0]->lblPrice()), "300");

    auto opacity = [&l](const char* name) { return int(dynamic_cast<GameEngineImageButton*>(l->getNodeWithName(name))->opacity()); };
    // 128 marks a button with nowhere to go: at the top of the list and at the first group.
    EXPECT_EQ(opacity("btnShopListUp"), 128);
    EXPECT_EQ(opacity("btnShopListDown"), 255);
    EXPECT_EQ(opacity("btnShopCategoryPrev"), 128);
    EXPECT_EQ(opacity("btnShopCategoryNext"), 255);
    // Seven items in five rows let the first visible index run 0..2; one step down leaves both
    // arrows active.
    l->btnShopListDownClicked(nullptr);
    EXPECT_EQ(opacity("btnShopListDown"), 255);
    EXPECT_EQ(opacity("btnShopListUp"), 255);
    l->btnShopListDownClicked(nullptr);
    EXPECT_EQ(l->firstVisibleIndex(), 2);
    // The second step reaches index 2, the last possible, and dims Down.
    EXPECT_EQ(opacity("btnShopListDown"), 128);
    EXPECT_EQ(text(l->lines()[4]->lblText()), "Flag text");
    // At the end a further click changes nothing.
    l->btnShopListDownClicked(nullptr);
    EXPECT_EQ(l->firstVisibleIndex(), 2);

    // The coins group: one row, the rest empty and hidden; no way further on.
    l->btnShopCategoryNextClicked(nullptr);
    EXPECT_EQ(l->firstVisibleIndex(), 0);
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblShopCategoryName"))), "Coins");
    EXPECT_FALSE(l->getNodeWithName("btnGetCoins")->visible());
    EXPECT_EQ(opacity("btnShopCategoryPrev"), 255);
    EXPECT_EQ(opacity("btnShopCategoryNext"), 128);
    EXPECT_EQ(opacity("btnShopListDown"), 128);
    EXPECT_TRUE(l->lines()[0]->btnFrame()->visible());
    for (size_t i = 1; i < 5; ++i) {
        // Type 1 is an empty row, with its frame and text hidden.
        EXPECT_EQ(l->lines()[i]->lineType(), 1);
        EXPECT_FALSE(l->lines()[i]->btnFrame()->visible());
        EXPECT_FALSE(l->lines()[i]->lblText()->visible());
    }
    l->btnShopCategoryNextClicked(nullptr);
    // Next at the last group stays at index 1.
    EXPECT_EQ(l->selectedGroupIndex(), 1);
    l->showGroup("Kit");
    EXPECT_EQ(l->selectedGroupIndex(), 0);
    l->btnGetCoinsClicked(nullptr);
    // btnGetCoins switches to the primary coins group.
    EXPECT_EQ(l->selectedGroupIndex(), 1);
}

TEST_F(CoinShopLayerTest, ARowIsBoughtInTwoStepsAndOnlyWithEnoughCoins) {
    Ref<RecordingShopLayer> l = shown();
    GameEngineCoinShopLine* shirt = l->lines()[0];

    // First release: the description, and the buy button in place of the price text.
    tap(l, 200, rowY(1));
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblDescription"))), "About Shirt");
    EXPECT_TRUE(shirt->btnBuy()->visible());
    EXPECT_FALSE(shirt->spPriceIcon()->visible());
    EXPECT_FALSE(shirt->lblPriceText()->visible());

    // 300 coins with 250 in the bank: "Out of coins" for 1.5 s, with a way to the coins group.
    l->qnDown(CGPointMake(400, rowY(1)));
    EXPECT_EQ(shirt->lineType(), 3);
    EXPECT_EQ(text(shirt->lblText()), "Out of coins");
    EXPECT_FALSE(shirt->btnBuy()->visible());
    EXPECT_FALSE(shirt->lblPrice()->visible());
    EXPECT_TRUE(shirt->btnGetCoins()->visible());
    EXPECT_EQ(gameEngineCoinShop->availableCoins(), 250);
    EXPECT_FALSE(gameEngineCoinShop->itemPurchased("Shirt"));
    // The notice lasts 1.5 s: after 1.4 s it is still shown, and after 1.6 s the row is back to
    // type 0 with its price.
    l->tickCoinShop(1.0f);
    l->tickCoinShop(0.4f);
    EXPECT_EQ(shirt->lineType(), 3);
    l->tickCoinShop(0.2f);
    EXPECT_EQ(shirt->lineType(), 0);
    EXPECT_EQ(text(shirt->lblText()), "Shirt text");
    EXPECT_TRUE(priceShown(shirt));

    // With enough coins the second release on the row buys.
    gameEngineCoinShop->coinsEarned(100);
    tap(l, 200, rowY(1));
    tap(l, 200, rowY(1));
    EXPECT_TRUE(gameEngineCoinShop->itemPurchased("Shirt"));
    EXPECT_EQ(gameEngineCoinShop->availableCoins(), 50);
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblYourCoinsVal"))), "50");
    EXPECT_FALSE(priceShown(shirt));
    EXPECT_EQ(l->selected, std::vector<std::string>{"Shirt"});

    // Bought and free items are only selected.
    tap(l, 200, rowY(3));
    tap(l, 200, rowY(2));
    EXPECT_EQ(l->selected, (std::vector<std::string>{"Shirt", "Boots", "Free"}));
    for (const auto& line : l->lines()) EXPECT_FALSE(line->btnBuy()->visible());
}

namespace {
// Counts the rename steps that target coinStorage.plist, one for each finished save of the coin
// store.
int coinStoreSaves = 0;
bool countCoinStoreSaves(const char* step, const std::string& path) {
    if (std::strcmp(step, "rename") == 0 && path == platform::documentPath("coinStorage.plist")) ++coinStoreSaves;
    // The hook returns true for every step it sees.
    return true;
}
}  // namespace

// A purchase set the item, then the coins, saving after each: in a coin store near its limit the
// item was refused and the coins taken anyway, and a kill between the saves kept both. Item and
// coins are checked together and saved once: the purchase is made whole or refused whole.
TEST_F(CoinShopLayerTest, APurchaseIsMadeWholeOrRefusedWhole) {
    struct Case {
        const char* what;
        size_t room;  // under the store's limit; "Item_Cap" takes 30 bytes, 250 -> 200 coins none
        bool bought;
    };
    const Case cases[] = {
        {"plenty of room", 1000, true},
        {"room for both, to the byte", 30, true},
        {"one byte short", 29, false},
    };
    GameEngineStorage* store = gameEngineCoinShop->storage();
    const std::string path = platform::documentPath("coinStorage.plist");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // notes and Item_Cap are cleared for each case so that sizes are measured afresh.
        store->setValueForKey("notes", static_cast<const char*>(nullptr));
        store->setValueForKey("Item_Cap", static_cast<const char*>(nullptr));
        gameEngineCoinShop->setAvailableCoins(250);
        store->setValueForKey("coins", 250);
        // The measured size already counts notes with an empty value, so filler adds just enough
        // characters to bring the file to kMaxFileBytes − room.
        const size_t filler = GameEngineStorage::kMaxFileBytes - c.room - platform::xmlPlistSize(store->preferences()) -
                              platform::xmlPlistEntrySize("notes", "");
        store->setValueForKey("notes", std::string(filler, 'n'));
        // The save completes later; finishWrites waits for it before the size is checked.
        ASSERT_EQ(store->save().kind, GameEngineStorage::SaveOutcome::Kind::Pending);
        GameEngineStorage::finishWrites();
        ASSERT_EQ(platform::xmlPlistSize(store->preferences()), GameEngineStorage::kMaxFileBytes - c.room);

        Ref<RecordingShopLayer> l = shown();
        GameEngineCoinShopLine* cap = l->lines()[4];
        // The first release on row 5 shows Cap's buy button.
        tap(l, 200, rowY(5));
        ASSERT_TRUE(cap->btnBuy()->visible());
        testsupport::LogCapture log;
        coinStoreSaves = 0;
        // The hook is installed only around the buying tap, so earlier saves are not counted.
        platform::setFileStepHook(countCoinStoreSaves);
        tap(l, 200, rowY(5));
        GameEngineStorage::finishWrites();
        platform::setFileStepHook(nullptr);

        // Cap costs 50, so a purchase takes 250 down to 200.
        const int32_t coins = c.bought ? 200 : 250;
        EXPECT_EQ(gameEngineCoinShop->itemPurchased("Cap"), c.bought);
        EXPECT_EQ(gameEngineCoinShop->availableCoins(), coins);
        EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblYourCoinsVal"))), std::to_string(coins));
        EXPECT_EQ(l->selected, c.bought ? std::vector<std::string>{"Cap"} : std::vector<std::string>{});
        EXPECT_EQ(priceShown(cap), !c.bought);
        EXPECT_FALSE(cap->btnBuy()->visible());
        // A purchase saves the store once; a refusal saves nothing and logs a single line.
        EXPECT_EQ(coinStoreSaves, c.bought ? 1 : 0);
        EXPECT_EQ(log.lines().size(), c.bought ? 0u : 1u);
        // Read back from disk with the same size cap, so the file must hold item and coins
        // together or neither.
        const auto file = platform::readPlistDictFile(path, nullptr, GameEngineStorage::kMaxFileBytes);
        ASSERT_TRUE(file);
        EXPECT_EQ((*file)["coins"], PlistValue(coins));
        EXPECT_EQ(file->contains("Item_Cap"), c.bought);
    }
}

TEST_F(CoinShopLayerTest, ADragOverTheRowsScrollsAndASmallMoveIsATap) {
    Ref<RecordingShopLayer> l = shown();
    l->qnDown(CGPointMake(200, rowY(2)));
    l->qnMove(CGPointMake(203, rowY(2) + 4));  // 5 points
    l->qnUp(CGPointMake(203, rowY(2) + 4));
    // A move of 5 points stays a tap, so the release selects Free on row 2.
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblDescription"))), "About Free");

    l->qnDown(CGPointMake(200, rowY(4)));
    for (float dy : {10.0f, 20.0f, 30.0f, 40.0f}) l->qnMove(CGPointMake(200, rowY(4) + dy));
    l->qnUp(CGPointMake(200, rowY(4) + 40));
    // Moving up 40 points, one row's spacing, scrolls by one row.
    EXPECT_EQ(l->firstVisibleIndex(), 1);
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblDescription"))), "About Free");  // no release
    for (const auto& line : l->lines()) EXPECT_FALSE(line->btnBuy()->visible());

    l->qnDown(CGPointMake(200, rowY(2)));
    for (float dy : {-10.0f, -25.0f, -45.0f}) l->qnMove(CGPointMake(200, rowY(2) + dy));
    l->qnUp(CGPointMake(200, rowY(2) - 45));
    // Moving down 45 points scrolls back, stopping at index 0.
    EXPECT_EQ(l->firstVisibleIndex(), 0);
}

// Up and Down scroll the rows as a drag does, a row a key, as far as the list goes; at its ends
// the key is left for the buttons.
TEST_F(CoinShopLayerTest, UpAndDownScrollTheRowsAsADragDoes) {
    Ref<RecordingShopLayer> l = shown();
    const struct {
        int key;
        bool taken;
        int first;
    } steps[] = {{platform::kControllerKeyUp, false, 0},  {platform::kControllerKeyDown, true, 1},
                 {platform::kControllerKeyDown, true, 2}, {platform::kControllerKeyDown, false, 2},
                 {platform::kControllerKeyUp, true, 1},   {platform::kControllerKeyUp, true, 0}};
    // A key is taken only when it scrolls; at either end of the list it is refused.
    for (const auto& s : steps) {
        EXPECT_EQ(l->onControllerKeyDown(s.key), s.taken) << s.key;
        EXPECT_EQ(l->firstVisibleIndex(), s.first) << s.key;
    }
}

TEST_F(CoinShopLayerTest, WithoutGroupsEveryRowIsEmpty) {
    shop.restartBank();  // a bank that loaded nothing
    Ref<RecordingShopLayer> l = shown();
    for (const auto& line : l->lines()) {
        EXPECT_EQ(line->lineType(), 1);
        EXPECT_FALSE(line->btnFrame()->visible());
    }
    EXPECT_EQ(text(dynamic_cast<QNLabelBMFont*>(l->getNodeWithName("lblShopCategoryName"))), "");
    EXPECT_FALSE(l->getNodeWithName("btnGetCoins")->visible());
    for (const char* b : {"btnShopCategoryPrev", "btnShopCategoryNext"})
        EXPECT_EQ(int(dynamic_cast<GameEngineImageButton*>(l->getNodeWithName(b))->opacity()), 128) << b;
    l->btnShopCategoryNextClicked(nullptr);
    l->btnShopListDownClicked(nullptr);
    l->btnGetCoinsClicked(nullptr);
    // With no groups, none of these clicks selects a group or scrolls.
    EXPECT_EQ(l->selectedGroup(), nullptr);
    EXPECT_EQ(l->firstVisibleIndex(), 0);
}
