// Missions: tracks filled through the registry's hook in a seeded random order, resuming and
// selecting with the stored state, resetting a track that has run out, and completion checks.
#include <gtest/gtest.h>

#include "ShopTestSupport.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Paths.h"
#include "support/PlistBuilders.h"

using platform::PlistValue;
using shoptest::ScriptedMission;

namespace {

class MissionTest : public ::testing::Test {
protected:
    // Adds missions (id, difficulty, can activate) through the hook of a fresh manager.
    struct Plan {
        const char* id;
        int difficulty;
        bool activatable;
    };
    GameEngineMissionManager* start(std::vector<Plan> plans) {
        made.clear();
        return shop.restartMissions([this, plans] {
            for (const Plan& s : plans) {
                ScriptedMission* m = ScriptedMission::make(s.id, s.difficulty, s.activatable, &log);
                made.push_back(m);
                gameEngineMissionManager->addMission(m);
            }
        });
    }
    static std::vector<std::string> ids(const std::vector<Ref<GameEngineMission>>& track) {
        std::vector<std::string> out;
        for (const auto& m : track) out.push_back(m->missionID());
        return out;
    }

    shoptest::ShopScope shop;
    std::vector<std::string> log;  // activations
    std::vector<ScriptedMission*> made;
};

}  // namespace

TEST_F(MissionTest, ASelectedMissionIsStoredAndResumedAtTheNextStart) {
    testsupport::LogCapture capture;
    GameEngineMissionManager* manager = start({{"a", 0, true}, {"b", 0, true}, {"c", 0, true}, {"h", 2, true}});
    const std::vector<std::string> order = ids(manager->missions(0));
    ASSERT_EQ(order.size(), 3u);
    EXPECT_TRUE(manager->missions(1).empty());
    const std::string first = order[0];
    EXPECT_EQ(log, (std::vector<std::string>{first + " 0", "h 0"}));
    EXPECT_EQ(manager->activeMission(0)->missionID(), first);
    EXPECT_TRUE(capture.contains("Set next Easy misson to : 'do " + first + "'"));
    EXPECT_TRUE(capture.contains("Set next Hard misson to : 'do h'"));
    EXPECT_EQ(manager->getMissionDescription(0), "Text " + first);
    EXPECT_EQ(manager->getMissionDescription(1), "No mission");

    // The same seed gives the same order; the stored mission is resumed, its id left as it was.
    platform::qnSrandom(20261213);
    log.clear();
    manager = start({{"a", 0, true}, {"b", 0, true}, {"c", 0, true}, {"h", 2, true}});
    EXPECT_EQ(ids(manager->missions(0)), order);
    EXPECT_EQ(log, (std::vector<std::string>{first + " 1", "h 1"}));
    EXPECT_TRUE(capture.contains("Resume Easy misson  : 'do " + first + "'"));
    EXPECT_EQ(manager->storage()->getStringValueForKey("ActiveMission0"), first);

    // A stored id that names no mission of its track leads to a fresh selection.
    manager->storage()->setValueForKey("ActiveMission0", std::string("h"));
    manager->storage()->save();
    log.clear();
    manager = start({{"a", 0, true}, {"b", 0, true}, {"c", 0, true}, {"h", 2, true}});
    EXPECT_EQ(log[0], manager->missions(0)[0]->missionID() + " 0");
}

TEST_F(MissionTest, ATrackThatRanOutIsResetAndTheFirstActivatableMissionStarts) {
    GameEngineMissionManager* manager = start({{"a", 0, false}, {"b", 0, true}, {"c", 0, true}});
    for (const char* id : {"a", "b", "c"}) manager->markMissionState(manager->getMissionWithID(id), true);
    manager->storage()->setValueForKey("ActiveMission0", std::string("b"));
    manager->storage()->save();

    log.clear();
    manager = start({{"a", 0, false}, {"b", 0, true}, {"c", 0, true}});
    std::string expected;
    for (const auto& m : manager->missions(0)) {
        EXPECT_FALSE(m->completed());
        EXPECT_FALSE(manager->getMissionState(m.get())) << m->missionID();
        if (expected.empty() && m->missionID() != "a") expected = m->missionID();
    }
    EXPECT_EQ(log, std::vector<std::string>{expected + " 0"});
    EXPECT_EQ(manager->activeMission(0)->missionID(), expected);
}

// A track that ran out was cleared mission by mission: in a store near its limit some marks were
// refused while every mission was cleared in memory, so the next start found other missions done.
// The track starts over whole, or not at all and without an active mission; memory follows the store.
TEST_F(MissionTest, ATrackStartsOverWholeOrNotAtAll) {
    struct Case {
        const char* what;
        size_t room;  // under the store's limit: each mark cleared takes one byte more
        bool cleared;
    };
    const Case cases[] = {{"room for every mark", 3, true}, {"one byte short", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case's saves are written first, or one would land over this case's file.
        GameEngineStorage::finishWrites();
        PlistValue store = testsupport::dict(
            {{"MS_a", true}, {"MS_b", true}, {"MS_c", true}, {"ActiveMission0", "b"}, {"notes", ""}});
        store.set("notes", std::string(GameEngineStorage::kMaxFileBytes - c.room - platform::xmlPlistSize(store), 'n'));
        testsupport::writeFile(platform::documentPath("missions.plist"), platform::serializePlist(store));
        testsupport::LogCapture capture;
        log.clear();
        GameEngineMissionManager* manager = start({{"a", 0, true}, {"b", 0, true}, {"c", 0, true}});
        EXPECT_EQ(manager->activeMission(0) != nullptr, c.cleared);
        EXPECT_EQ(log.size(), c.cleared ? 1u : 0u);
        EXPECT_EQ(capture.count("not stored"), c.cleared ? 0 : 1);
        for (int restart = 0; restart < 2; ++restart) {
            for (const auto& m : manager->missions(0)) {
                EXPECT_EQ(m->completed(), !c.cleared) << m->missionID();
                EXPECT_EQ(manager->getMissionState(m.get()), !c.cleared) << m->missionID();
            }
            manager = start({{"a", 0, true}, {"b", 0, true}, {"c", 0, true}});
        }
    }
}

TEST_F(MissionTest, ATrackWhereNothingCanActivateStaysWithoutAnActiveMission) {
    testsupport::LogCapture capture;
    GameEngineMissionManager* manager = start({{"a", 1, false}, {"b", 1, false}});
    EXPECT_EQ(manager->activeMission(1), nullptr);
    EXPECT_EQ(manager->getMissionDescription(1), "No mission");
    int selections = 0;
    for (const std::string& line : capture.lines()) selections += line == "select next mission for 1";
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(manager->selectNextMissionFor(1, kGameEngineMissionNew), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(MissionTest, CompletionIsStoredAndReportedTrackByTrack) {
    GameEngineMissionManager* manager = start({{"e", 0, true}, {"m", 1, true}, {"h", 2, true}});
    EXPECT_EQ(manager->checkForCompletedMissions(), 0);
    EXPECT_EQ(manager->getCompletedMission(), nullptr);

    made[2]->goalReached = true;  // h
    made[1]->goalReached = true;  // m
    EXPECT_EQ(manager->checkForCompletedMissions(), 2);
    EXPECT_EQ(manager->getCompletedMission()->missionID(), "m");
    EXPECT_TRUE(manager->getMissionState(manager->getMissionWithID("h")));
    EXPECT_EQ(manager->activeMission(2)->missionID(), "h");  // active until selection

    // Completed state survives a restart: the completed mission is replaced, after a reset here.
    log.clear();
    manager = start({{"e", 0, true}, {"m", 1, true}, {"h", 2, true}});
    EXPECT_EQ(log, (std::vector<std::string>{"e 1", "m 0", "h 0"}));

    log.clear();
    manager->notifyResetGame();
    EXPECT_EQ(log, (std::vector<std::string>{"e 2", "m 2", "h 2"}));
}

TEST_F(MissionTest, AMissionOutsideTheThreeTracksIsRefused) {
    GameEngineMissionManager* manager = start({});
    for (int difficulty : {-1, 3}) {
        testsupport::LogCapture capture;
        ScriptedMission* m = ScriptedMission::make("x", difficulty, true, &log);
        EXPECT_EQ(m->difficultyString(), "");
        manager->addMission(m);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"GameEngineMissionManager: mission 'x' has difficulty " +
                                                            std::to_string(difficulty) + ", not 0 to 2; not added"});
    }
    EXPECT_EQ(manager->getMissionWithID("x"), nullptr);
    EXPECT_EQ(manager->getMissionDescription(3), "No mission");
}
