// The scene cache: scenes by registered class name, made once; an unknown name is logged.
#include <gtest/gtest.h>

#include "framework/app/GameEngineController.h"
#include "framework/input/ControllerTestSupport.h"
#include "framework/menus/GameEngineScene.h"
#include "support/TestSupport.h"

namespace {

using SceneCacheTest = ControllerFixture;  // a director with a view

TEST_F(SceneCacheTest, MakesARegisteredSceneOnceAndLogsAnUnknownOne) {
    auto* cache = new GameEngineController();
    testsupport::LogCapture log;
    cache->showScene("SceneThatDoesNotExist", false);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"showScene: scene 'SceneThatDoesNotExist' not found"});
    EXPECT_EQ(cache->getSceneWithName("SceneThatDoesNotExist", true), nullptr);

    int made = 0;
    std::string file;
    GameEngineController::registerSceneClass("TestScene", [&](const std::string& f, const std::string& name) {
        ++made;
        file = f;
        auto* s = new GameEngineScene();
        s->initFromDict(f, name);
        return s;
    });
    GameEngineController::registerSceneClass("RefusingScene", [](const std::string&, const std::string&) {
        return static_cast<GameEngineScene*>(nullptr);
    });
    cache->showScene("RefusingScene", false);
    EXPECT_EQ(log.lines().size(), 2u);
    // Without a transition and without a running scene it runs at once; the second time it comes
    // from the cache.
    cache->showScene("TestScene", false);
    GameEngineScene* scene = cache->getSceneWithName("TestScene", false);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->sceneName(), "TestScene");
    EXPECT_EQ(director->runningScene(), scene);
    cache->showScene("TestScene", false);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(file, "menu");
    GameEngineController::unregisterSceneClass("TestScene");
    GameEngineController::unregisterSceneClass("RefusingScene");
    cache->release();
}

}  // namespace
