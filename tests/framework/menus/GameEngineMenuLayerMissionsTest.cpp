// The missions display: the three active missions, and the reward sequence driven by fixed ticks.
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "framework/menus/GameEngineMenuLayerMissions.h"
#include "framework/shop/ShopTestSupport.h"

using namespace menutest;
using shoptest::ScriptedMission;

namespace {

// Builds a missions menu with three rows of mission label, coin label and coin sprite, plus a
// total label, a gained label, two coin sprites and a skip button. It then seeds the four scripted
// missions and completes them in a single check, so a reward sequence is waiting before any layer
// is shown.
class MissionsLayerTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        writeImage("coin.png", 8, 8);
        std::vector<PlistValue> nodes;
        auto label = [&nodes](const std::string& name) {
            nodes.push_back(entry({{"Name", name}, {"Type", "Label"}, {"font", "font.fnt"}}));
        };
        auto sprite = [&nodes](const std::string& name) {
            nodes.push_back(entry({{"Name", name}, {"Type", "Sprite"}, {"imageIPhone", "coin.png"}}));
        };
        // The tests read row 1 as the text of activeMission(0), which is easy, and row 2 as "No
        // mission", which is medium.
        for (const char* n : {"1", "2", "3"}) {
            label(std::string("lbMission") + n);
            label(std::string("lbCoin") + n);
            sprite(std::string("spCoins") + n);
        }
        label("lbCoinsTotalVal");
        label("lbCoinsGot");
        sprite("spCoins");
        sprite("spCoinsMove");
        // The skip button has an empty image and an explicit 40 by 40 size, so it still has an
        // area that can be hit; the tests expect it hidden until updateMissions starts the
        // sequence.
        nodes.push_back(entry({{"Name", "btnSkip"}, {"image", ""}, {"size.x", 40}, {"size.y", 40}}));
        writeMenu("missions", menuFile({{layer("Missions", nodes)}}));

        GameEngineCoinShop::Instance();
        // Easy and hard each have a mission to follow the completed one; medium has none.
        shop.restartMissions([this] {
            // The numbers are difficulties: 0 for the e missions and 2 for the h missions.
            for (auto [id, d] : {std::pair{"e1", 0}, {"e2", 0}, {"h1", 2}, {"h2", 2}}) {
                ScriptedMission* m = ScriptedMission::make(id, d, true, nullptr);
                missions.push_back(m);
                gameEngineMissionManager->addMission(m);
            }
        });
        // goalReached is true only around this one check, so the follow-up missions that become
        // active are not completed by later checks during the ticks.
        for (ScriptedMission* m : missions) m->goalReached = true;
        gameEngineMissionManager->checkForCompletedMissions();
        for (ScriptedMission* m : missions) m->goalReached = false;
    }
    // Only builds, inits and shows the layer; the reward sequence does not start until a test
    // calls updateMissions.
    Ref<GameEngineMenuLayerMissions> shown() {
        Ref<GameEngineMenuLayerMissions> l = makeLayer<GameEngineMenuLayerMissions>("missions", "Missions");
        l->initLayer();
        l->show();
        return l;
    }
    // A missing node or a non-label gives "(none)", so a failed lookup shows up as a readable
    // mismatch instead of a null dereference.
    std::string text(GameEngineMenuLayer* l, const char* name) {
        auto* label = dynamic_cast<QNLabelBMFont*>(l->getNodeWithName(name));
        return label ? label->string() : "(none)";
    }

    shoptest::ShopScope shop;
    // The pointers are kept so SetUp can toggle the goals after the missions are handed to the
    // mission manager.
    std::vector<ScriptedMission*> missions;
};

}  // namespace

TEST_F(MissionsLayerTest, TheSequencePaysEachCompletedMissionInTurn) {
    Ref<GameEngineMenuLayerMissions> l = shown();
    const std::string easy = gameEngineMissionManager->activeMission(0)->missionID();
    EXPECT_EQ(text(l, "lbMission1"), "Text " + easy);
    EXPECT_EQ(text(l, "lbMission2"), "No mission");
    EXPECT_EQ(text(l, "lbCoin2"), "+250");
    EXPECT_EQ(text(l, "lbCoinsTotalVal"), "10000");
    EXPECT_FALSE(l->getNodeWithName("btnSkip")->visible());
    // The moving coin starts fully transparent; it is the sprite the sequence animates.
    EXPECT_EQ(int(dynamic_cast<QNSprite*>(l->getNodeWithName("spCoinsMove"))->opacity()), 0);

    // updateMissions starts the sequence, and from then on each tick advances it.
    l->updateMissions();
    EXPECT_TRUE(l->getNodeWithName("btnSkip")->visible());
    // Ticks of 1/64 s add up exactly: each wait ends on the first tick that takes it to 0 or below.
    std::vector<std::pair<int, int>> payments;  // tick, balance
    int completedAt = 0;
    int balance = gameEngineCoinShop->availableCoins();
    // The 600-tick cap ends the loop even if the display never reports that it has completed.
    for (int tick = 1; tick <= 600 && !completedAt; ++tick) {
        l->tick(1.0f / 64);
        // A payment is recorded as the tick and the new balance whenever the balance changes, so
        // two payments give two entries.
        if (gameEngineCoinShop->availableCoins() != balance) payments.emplace_back(tick, balance = gameEngineCoinShop->availableCoins());
        if (tick == 119) {
            EXPECT_EQ(text(l, "lbCoinsTotalVal"), "10100");  // shown before it is paid
        }
        if (l->missionDisplayCompleted()) completedAt = tick;
    }
    // Found at 1, effects at 2, then 1.8 s (116 ticks), 0.4 s (26), 0.4 s (26): paid at 173; 0.4 s
    // and the next search at 200.
    EXPECT_EQ(payments, (std::vector<std::pair<int, int>>{{173, 10100}, {373, 10600}}));
    // The 32 ticks are 0.5 s at 1/64 s per tick, and the extra 1 is the tick that notices the end.
    EXPECT_EQ(completedAt, 401 + 32 + 1);  // none left at 401, then 0.5 s
    EXPECT_EQ(l->completedMissions(), 2);
    // The 600 earned coins are the two payments: 10100 - 10000 = 100 and 10600 - 10100 = 500.
    EXPECT_EQ(gameEngineCoinShop->earnedCoins(), 600);
    const std::string nextEasy = gameEngineMissionManager->activeMission(0)->missionID();
    EXPECT_NE(nextEasy, easy);
    EXPECT_EQ(text(l, "lbMission1"), "Text " + nextEasy);
    EXPECT_EQ(gameEngineMissionManager->getCompletedMission(), nullptr);
}

TEST_F(MissionsLayerTest, SkipPaysEverythingAtOnce) {
    Ref<GameEngineMenuLayerMissions> l = shown();
    l->updateMissions();
    l->tick(1.0f / 64);
    // The press lands on the button's own position one tick after the sequence started, while the
    // first payment is still far off.
    l->qnDown(l->getNodeWithName("btnSkip")->position());
    EXPECT_EQ(gameEngineCoinShop->availableCoins(), 10600);
    EXPECT_EQ(gameEngineMissionManager->getCompletedMission(), nullptr);
    EXPECT_EQ(l->state(), 7);
    l->tick(1.0f / 64);
    EXPECT_TRUE(l->missionDisplayCompleted());
    // After the extra tick the balance is still 10600, so the coins the skip paid are not paid a
    // second time.
    EXPECT_EQ(gameEngineCoinShop->availableCoins(), 10600);
}
