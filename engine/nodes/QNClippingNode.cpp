/*
 * Clips the children of a node to the pixels its stencil node covers, using the GL stencil buffer.
 * On each visit the stencil node is drawn into one stencil bit for the current nesting level, and
 * the children are then drawn with a test that requires that bit and every bit below it. Two
 * file-level values are shared by all instances: the framebuffer's stencil bit count, read once at
 * the first initialisation, and the nesting depth of the visit in progress. The stencil node gets
 * the same enter and exit calls as the node, after the node's own on entry and before them on
 * exit.
 */
#include "engine/nodes/QNClippingNode.h"

#include <GLES2/gl2.h>

#include "engine/base/QNArray.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/support/matrixStack.h"
#include "platform/display/GLContext.h"

namespace {

// Stays -1 until readStencilBits succeeds, which needs a current context at some initialisation;
// every later init skips the read.
int gStencilBits = -1;
// Raised on entry to a clipping visit and lowered at its end, so nested clipping nodes see their
// depth: 0 for the outermost, 1 inside it, and so on.
int gLayer = -1;

// Read with the screen's framebuffer bound: an offscreen target bound at the time may have none.
void readStencilBits() {
    platform::GLContext* context = platform::GLContext::current();
    // With no context nothing is read and gStencilBits stays -1, so the next init tries again.
    if (!context) return;
    GLint previous = 0;
    // The binding is saved and restored at the end, so the caller's render target is unchanged.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebuffer());
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    gStencilBits = bits;
}

}  // namespace

void setShaderProgramRecursively(QNNode* node, QNGLProgram* program) {
    if (!node) return;
    node->setShaderProgram(program);
    QNArray* children = node->children();
    for (uint32_t i = 0; children && i < children->count(); ++i)
        setShaderProgramRecursively(static_cast<QNNode*>(children->objectAtIndex(i)), program);
}

QNClippingNode* QNClippingNode::clippingNode() {
    auto* n = new QNClippingNode();
    return autoreleasedIf(n, n->init());
}

QNClippingNode* QNClippingNode::clippingNodeWithStencil(QNNode* stencil) {
    auto* n = new QNClippingNode();
    return autoreleasedIf(n, n->initWithStencil(stencil));
}

bool QNClippingNode::init() { return initWithStencil(nullptr); }

bool QNClippingNode::initWithStencil(QNNode* stencil) {
    if (!QNNode::init()) return false;
    _stencil = stencil;
    _alphaThreshold = 1;
    _inverted = false;
    // Only the first successful read is kept; the bit count is treated as fixed for the process.
    if (gStencilBits == -1) readStencilBits();
    return true;
}

int QNClippingNode::stencilBits() { return gStencilBits; }
int QNClippingNode::currentLayer() { return gLayer; }

void QNClippingNode::onEnter() {
    QNNode::onEnter();
    if (_stencil) _stencil->onEnter();
}

void QNClippingNode::onEnterTransitionDidFinish() {
    QNNode::onEnterTransitionDidFinish();
    if (_stencil) _stencil->onEnterTransitionDidFinish();
}

void QNClippingNode::onExitTransitionDidStart() {
    if (_stencil) _stencil->onExitTransitionDidStart();
    QNNode::onExitTransitionDidStart();
}

void QNClippingNode::onExit() {
    if (_stencil) _stencil->onExit();
    QNNode::onExit();
}

void QNClippingNode::visit() {
    if (!_visible) return;
    // Zero bits, or -1 when the count was never read, leave no stencil to clip with, so the
    // children are drawn unclipped.
    if (gStencilBits <= 0) {
        QNNode::visit();
        return;
    }
    // A missing or hidden stencil marks no pixels: in normal mode nothing would pass, so nothing
    // is drawn; inverted, everything passes.
    if (!_stencil || !_stencil->visible()) {
        if (_inverted) QNNode::visit();
        return;
    }
    // Every bit taken by outer levels: draw unclipped.
    if (gLayer + 1 == gStencilBits) {
        QNNode::visit();
        return;
    }

    ++gLayer;
    // Example: the outermost level has gLayer 0 and mask 1; the third level has gLayer 2, mask 4
    // and maskAndLower 7.
    const GLuint mask = gLayer < 32 ? GLuint(1) << gLayer : 0;
    const GLuint maskAndLower = mask | (mask - 1);

    // All stencil state is saved so that it can be restored after the children, letting an outer
    // level carry on with its own function and masks.
    const GLboolean wasEnabled = glIsEnabled(GL_STENCIL_TEST);
    GLint writeMask = ~0, func = GL_ALWAYS, ref = 0, valueMask = ~0;
    GLint fail = GL_KEEP, passDepthFail = GL_KEEP, passDepthPass = GL_KEEP;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    glGetIntegerv(GL_STENCIL_REF, &ref);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &valueMask);
    glGetIntegerv(GL_STENCIL_FAIL, &fail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &passDepthFail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &passDepthPass);

    glEnable(GL_STENCIL_TEST);
    // glClear honours the stencil write mask, so the clear below resets only this level's bit and
    // leaves the outer levels' bits intact.
    glStencilMask(mask);
    GLboolean depthWrite = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    // The stencil geometry must not write depth; the saved mask is restored once the stencil is
    // drawn.
    glDepthMask(GL_FALSE);

    // Normal mode clears the bit to 0 and the stencil sets it with REPLACE (ref is the mask);
    // inverted mode sets it to 1 everywhere and the stencil zeroes it.
    glClearStencil(_inverted ? ~0 : 0);
    glClear(GL_STENCIL_BUFFER_BIT);

    // Every stencil fragment fails the test and so only writes this level's bit.
    glStencilFunc(GL_NEVER, GLint(mask), mask);
    glStencilOp(_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);

    // Below 1, the stencil subtree is switched to the alpha-test program, so transparent texels of
    // a textured stencil leave the bit unmarked.
    if (_alphaThreshold < 1) {
        QNGLProgram* program =
            QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColorAlphaTest);
        if (program) {
            program->use();
            program->setUniformLocationWithF1(program->uniformLocationForName(kQNUniformAlphaTestValue),
                                              _alphaThreshold);
            setShaderProgramRecursively(_stencil, program);
        }
    }

    // The stencil is drawn in this node's own coordinate space.
    pushCurrentMatrix();
    transform();
    {
        // The stencil is held by a reference for the length of its visit.
        Ref<QNNode> keep(_stencil);
        keep->visit();
    }
    popCurrentMatrix();

    glDepthMask(depthWrite);
    // A pixel passes only when this bit and every outer bit are 1; at gLayer 2 the low three bits
    // must equal 7.
    glStencilFunc(GL_EQUAL, GLint(maskAndLower), maskAndLower);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);

    QNNode::visit();

    glStencilFunc(GLenum(func), ref, GLuint(valueMask));
    glStencilOp(GLenum(fail), GLenum(passDepthFail), GLenum(passDepthPass));
    glStencilMask(GLuint(writeMask));
    if (!wasEnabled) glDisable(GL_STENCIL_TEST);
    // The depth is lowered last, after the stencil state has been restored, so that outer levels
    // see their own depth again.
    --gLayer;
}
