#pragma once
// Temporary: the director values the GL layer, the view and the layers read, until the director is
// built. The names live in their own namespace so the director's can replace them without clashes.
#include <cstdint>

#include "platform/foundation/Geometry.h"

// The director's content scale (a weak stand-in definition lives with the textures).
extern float globalContentScale;

class QNTouchDispatcher;

namespace qngl_standin {

unsigned directorTotalFrames();
double directorAnimationInterval();
void directorReshapeProjection(CGSize sizeInPixels);
// The director's touch dispatcher, made on first use.
QNTouchDispatcher* directorTouchDispatcher();

}  // namespace qngl_standin

using namespace qngl_standin;
