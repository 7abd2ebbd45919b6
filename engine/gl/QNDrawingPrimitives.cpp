/*
 * Draws points and lines with one shared program, looked up lazily and held in file statics. Every
 * draw goes through prepare. On first use it fetches and retains the program; on every draw it
 * enables only the position attribute, loads the current matrices and pushes the colour set by
 * primitiveSetColor. The point size from primitiveSetPointSize is pushed for point draws only.
 * Each draw adds one to drawCallsThisFrame.
 */
#include "engine/gl/QNDrawingPrimitives.h"

#include "engine/gl/QNGLProgram.h"
#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"

namespace {
// Retained while set; a plain pointer so nothing reaches GL at process exit.
QNGLProgram* gShader = nullptr;
GLint gColorLocation = -1;
GLint gPointSizeLocation = -1;
bool gInitialized = false;
GLfloat gPointSize = 1.0f;
GLfloat gColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// False when the program is missing (it failed to build); nothing is drawn then.
bool lazyInit() {
    if (!gInitialized) {
        gShader = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_Position_uColor);
        // A failed lookup leaves gInitialized false, so the next draw tries again.
        if (!gShader) return false;
        gShader->retain();
        gColorLocation = gShader->uniformLocationForName("u_color");
        gPointSizeLocation = gShader->uniformLocationForName("u_pointSize");
        gInitialized = true;
    }
    return true;
}

bool prepare(bool withPointSize) {
    if (!lazyInit()) return false;
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position);
    gShader->use();
    gShader->setUniformsForBuiltins();
    // Sent on every draw; the program's uniform cache forwards it to GL only when it has changed.
    gShader->setUniformLocationWith4fv(gColorLocation, gColor, 1);
    if (withPointSize) gShader->setUniformLocationWithF1(gPointSizeLocation, gPointSize);
    return true;
}
}  // namespace

void primitiveDrawPoint(CGPoint point) {
    if (!prepare(true)) return;
    GLfloat vertex[2] = {point.x, point.y};
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertex);
    // The vertex array is client memory on the stack, which GL reads during this call.
    glDrawArrays(GL_POINTS, 0, 1);
    drawCallsThisFrame++;
}

void primitiveDrawPoints(const CGPoint* points, unsigned int numberOfPoints) {
    if (!prepare(true)) return;
    // CGPoint is two packed floats, as the attribute expects.
    static_assert(sizeof(CGPoint) == 2 * sizeof(GLfloat));
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, points);
    glDrawArrays(GL_POINTS, 0, GLsizei(numberOfPoints));
    drawCallsThisFrame++;
}

void primitiveDrawLine(CGPoint origin, CGPoint destination) {
    if (!prepare(false)) return;
    GLfloat vertices[4] = {origin.x, origin.y, destination.x, destination.y};
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(GL_LINES, 0, 2);
    drawCallsThisFrame++;
}

// E.g. 3 points at content scale 2 is stored as 6 pixels.
void primitiveSetPointSize(GLfloat pointSize) { gPointSize = pointSize * globalContentScale; }

void primitiveSetColor(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    // Bytes map to 0..1, e.g. 128 becomes about 0.502.
    gColor[0] = r / 255.0f;
    gColor[1] = g / 255.0f;
    gColor[2] = b / 255.0f;
    gColor[3] = a / 255.0f;
}

void primitivesFree() {
    if (gShader) gShader->release();
    gShader = nullptr;
    gInitialized = false;
}
