#pragma once
// Immediate drawing for debug outlines: points, point lists and lines in one uniform colour, one
// draw call each, with the shared "ShaderPosition_uColor" program.
#include <GLES2/gl2.h>

#include "platform/foundation/Geometry.h"

void primitiveDrawPoint(CGPoint point);
void primitiveDrawPoints(const CGPoint* points, unsigned int numberOfPoints);
void primitiveDrawLine(CGPoint origin, CGPoint destination);
// Size in points; drawn at size x content scale pixels.
void primitiveSetPointSize(GLfloat pointSize);
void primitiveSetColor(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
// Drops the shared program; the next draw looks it up again.
void primitivesFree();
