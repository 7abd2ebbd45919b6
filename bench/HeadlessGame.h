#pragma once
// The game launched headless inside a bench's main, as the program launches it: its delegate and its
// run loop, and, when a prefix is given, a documents folder of its own that is removed at the end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/transitions/QNTransition.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "game/screens/GameEngine.h"
#include "platform/app/RunLoop.h"
#include "platform/app/UIApplication.h"

namespace benchsupport {

// kB from /proc/self/status (VmRSS, VmHWM...), -1 when it is not there.
inline long statusKB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// The running scene's layer when it is a T and no transition runs.
template <class T>
T* screen() {
    QNScene* scene = QNDirector::sharedDirector()->runningScene();
    if (!scene || dynamic_cast<QNTransitionScene*>(scene) || !scene->children() || !scene->children()->count())
        return nullptr;
    return dynamic_cast<T*>(scene->children()->objectAtIndex(0));
}

class HeadlessGame {
public:
    // scratchPrefix: the documents folder is a new one under /tmp; nullptr: as for the game.
    explicit HeadlessGame(const char* scratchPrefix) {
        setenv("BRONDIX_HEADLESS", "1", 1);
        setenv("BRONDIX_RESOURCES", BRONDIX_BENCH_RESOURCES, 0);
        if (scratchPrefix) {
            std::string pattern = std::string("/tmp/") + scratchPrefix + "-XXXXXX";
            if (!mkdtemp(pattern.data()) || setenv("BRONDIX_DOCUMENTS", pattern.c_str(), 1) != 0) return;
            _documents = pattern;
        }
        GameEngine::registerClasses();
        _delegate = Ref<GameEngineAppDelegate>::adopt(new GameEngineAppDelegate());
        UIApplication::sharedApplication()->setDelegate(_delegate.get());
        platform::RunOptions options;
        options.headless = true;
        _loop = std::make_unique<platform::ApplicationLoop>(UIApplication::sharedApplication(), options);
        _launched = _loop->launch();
    }
    ~HeadlessGame() {
        if (_loop) _loop->finish();
        _loop.reset();
        if (_delegate) UIApplication::sharedApplication()->setDelegate(nullptr);
        std::error_code ec;
        if (!_documents.empty()) std::filesystem::remove_all(_documents, ec);
    }
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    bool launched() const { return _launched; }
    platform::ApplicationLoop& loop() { return *_loop; }

    // Runs turns until the screen is a T (at most `turns`); false when it never was.
    template <class T>
    bool runUntil(int turns = 5000) {
        for (int i = 0; i < turns && !screen<T>(); ++i) _loop->runOneTurn();
        return screen<T>() != nullptr;
    }

private:
    NSAutoreleasePool _pool;
    std::string _documents;
    Ref<GameEngineAppDelegate> _delegate;
    std::unique_ptr<platform::ApplicationLoop> _loop;
    bool _launched = false;
};

}  // namespace benchsupport
