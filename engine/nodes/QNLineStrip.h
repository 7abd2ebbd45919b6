#pragma once
// Turning a polyline into a triangle strip of a given width, as the motion streak needs it.
#include "engine/base/QNTypes.h"
#include "platform/foundation/Geometry.h"

// Writes strip vertices 2i and 2i+1 for points offset .. offset + count - 1 (points before offset
// must already have theirs, since the strip's joins look one point back), then swaps the two
// vertices of any point whose quad with its predecessor would be twisted.
void lineToTriangleStrip(const CGPoint* points, float stroke, _qnVertex2F* vertices, unsigned offset, unsigned count);

// The parameter along A-B (0 at A, 1 at B) where the line E-F crosses it; false when A equals B,
// E equals F or the lines are parallel.
bool intersectLines(CGPoint A, CGPoint B, CGPoint E, CGPoint F, float* s);
