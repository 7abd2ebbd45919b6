#include "engine/QNGLStandIns.h"

#include "engine/QNTouchDispatcher.h"

__attribute__((weak)) uint32_t drawCallsThisFrame = 0;

namespace qngl_standin {

unsigned directorTotalFrames() { return 0; }
double directorAnimationInterval() { return 1.0 / 60; }
void directorReshapeProjection(CGSize) {}

QNTouchDispatcher* directorTouchDispatcher() {
    static QNTouchDispatcher* dispatcher = [] {
        auto* d = new QNTouchDispatcher();
        d->init();
        return d;
    }();
    return dispatcher;
}

}  // namespace qngl_standin
