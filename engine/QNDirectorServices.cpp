/*
 * Gives nodes and actions their director services through qnDirectorServices: the object installed
 * by qnSetDirectorServices while one is set, otherwise one process-wide default. The default
 * builds its scheduler on the first request for it. It builds its action manager on the first
 * request too and schedules it on that scheduler at priority INT_MIN.
 */
#include "engine/QNDirectorServices.h"

#include <climits>

#include "engine/QNScheduler.h"
#include "engine/actions/QNActionManager.h"

namespace {
class DefaultServices final : public QNDirectorServices {
public:
    QNScheduler* scheduler() override {
        if (!_scheduler) {
            _scheduler = Ref<QNScheduler>::adopt(new QNScheduler());
            _scheduler->init();
        }
        return _scheduler;
    }
    QNActionManager* actionManager() override {
        if (!_actionManager) {
            _actionManager = Ref<QNActionManager>::adopt(new QNActionManager());
            _actionManager->init();
            // Going through scheduler() rather than _scheduler also builds the scheduler when
            // actionManager() is asked for first.
            scheduler()->scheduleUpdateForTarget(_actionManager.get(), INT_MIN, false);
        }
        return _actionManager;
    }
    CGSize winSize() override { return _winSize; }
    // Both conversions are the same mirror about the window height, so each undoes the other: with
    // height 320, y 20 becomes 300 and back. With the zero size the defaults start with, y is only
    // negated.
    CGPoint convertToGL(CGPoint p) override { return {p.x, _winSize.height - p.y}; }
    CGPoint convertToUI(CGPoint p) override { return {p.x, _winSize.height - p.y}; }

    Ref<QNScheduler> _scheduler;
    Ref<QNActionManager> _actionManager;
    CGSize _winSize{};
};

// Never destroyed: nodes may still reach it while statics are torn down.
DefaultServices& defaults() {
    static auto* d = new DefaultServices();
    return *d;
}

QNDirectorServices* installed = nullptr;
}  // namespace

QNDirectorServices* qnDirectorServices() { return installed ? installed : &defaults(); }

void qnSetDirectorServices(QNDirectorServices* services) { installed = services; }

