// What a test may leave on the shared director: timers, updates and a running scene.
#include "engine/actions/QNActionManager.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/base/QNScheduler.h"
#include "support/Leftovers.h"

namespace {

// Returns a description of what the previous test left on the current director and undoes each
// item; an empty string means nothing was found.
std::string directorLeftovers() {
    QNDirector* director = QNDirector::currentDirector();
    if (!director) return "";
    std::string found;
    if (director->runningScene()) {
        found = "a running scene (" + director->runningScene()->className() + ")";
        // The scene's class name is read before end() is called.
        director->end();
    }
    if (QNScheduler* scheduler = director->scheduler()) {
        for (const Ref<NSObject>& target : scheduler->scheduledTargets()) {
            // The director's own action manager is always scheduled, so it does not count as a
            // leftover.
            if (target.get() == director->actionManager()) continue;
            found += (found.empty() ? "" : ", ") + std::string("a timer or update of ") + target->className();
            scheduler->unscheduleAllForTarget(target.get());
        }
    }
    return found;
}

// The addLeftoverCheck call runs during static initialisation; the bool exists only to hold its
// result.
const bool registered = testsupport::addLeftoverCheck(&directorLeftovers);

}  // namespace
