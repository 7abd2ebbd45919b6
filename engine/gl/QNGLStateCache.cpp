/*
 * Keeps file-local copies of the current program, the texture bound on each of units 0–15, the
 * blend factors, the bound vertex array and three attribute-enable flags. Each glCache setter
 * compares its argument with its copy, calls GL only when they differ, then stores the new value.
 * Entries start at -1 so that a real first value differs from them, while the vertex array copy
 * starts at 0. A GL change made around these functions leaves a copy stale, and a later setter may
 * then skip a call it needs.
 */
#include "engine/gl/QNGLStateCache.h"

#include "engine/support/matrixStack.h"
#include "platform/display/GLExtensions.h"

namespace {
GLint gCurrentProgram = -1;
GLint gBoundTextures[kQNMaxActiveTexture] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1};
GLint gBlendSource = -1;
GLint gBlendDest = -1;
GLuint gVAO = 0;
bool gPositionEnabled = false;
bool gColorEnabled = false;
bool gTexCoordsEnabled = false;

// GL_ONE with GL_ZERO is plain replacement, so blending is switched off rather than set; any other
// pair enables it and sets both factors.
void glApplyBlendFunc(GLenum sfactor, GLenum dfactor) {
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
    }
}

// GL is touched only when the wanted state differs from the cached one: enabling position twice
// issues one glEnableVertexAttribArray.
void setAttrib(bool want, bool& cached, GLuint index) {
    if (want == cached) return;
    if (want)
        glEnableVertexAttribArray(index);
    else
        glDisableVertexAttribArray(index);
    cached = want;
}
}  // namespace

void glCacheUseProgram(GLuint program) {
    if (GLint(program) != gCurrentProgram) {
        gCurrentProgram = GLint(program);
        glUseProgram(program);
    }
}

// The cached program is forgotten when it is the one deleted, so a later glCacheUseProgram with a
// reused name still reaches GL.
void glCacheDeleteProgram(GLuint program) {
    if (GLint(program) == gCurrentProgram) gCurrentProgram = -1;
    glDeleteProgram(program);
}

// Both factors are compared, and a change in either one re-applies the pair.
void glCacheBlendFunc(GLenum sfactor, GLenum dfactor) {
    if (GLint(sfactor) != gBlendSource || GLint(dfactor) != gBlendDest) {
        gBlendSource = GLint(sfactor);
        gBlendDest = GLint(dfactor);
        glApplyBlendFunc(sfactor, dfactor);
    }
}

void glCacheBindTextureUnit(GLuint textureUnit, GLuint textureId) {
    // Units past the table are not cached; the engine only ever uses unit 0.
    if (textureUnit >= GLuint(kQNMaxActiveTexture)) {
        glActiveTexture(GL_TEXTURE0 + textureUnit);
        glBindTexture(GL_TEXTURE_2D, textureId);
        return;
    }
    if (gBoundTextures[textureUnit] != GLint(textureId)) {
        gBoundTextures[textureUnit] = GLint(textureId);
        glActiveTexture(GL_TEXTURE0 + textureUnit);
        glBindTexture(GL_TEXTURE_2D, textureId);
    }
}

void glCacheBindTexture(GLuint textureId) { glCacheBindTextureUnit(0, textureId); }

// Only unit 0's entry is compared, the unit glCacheBindTexture binds to.
void glCacheDeleteTexture(GLuint textureId) {
    if (gBoundTextures[0] == GLint(textureId)) gBoundTextures[0] = -1;
    glDeleteTextures(1, &textureId);
}

void glCacheBindVertexArray(GLuint vaoId) {
    if (vaoId != gVAO) {
        gVAO = vaoId;
        // Without the OES vertex-array entry point, only the cached value changes.
        if (platform::glext().glBindVertexArrayOES) platform::glext().glBindVertexArrayOES(vaoId);
    }
}

void glCacheEnableVertexAttribs(unsigned int flags) {
    // Client-side attribute pointers need the default vertex array.
    glCacheBindVertexArray(0);
    // Each flag bit is tested on its own, so kQNVertexAttribFlag_PosColorTex enables all three
    // indexes and kQNVertexAttribFlag_None disables any that are on.
    setAttrib(flags & kQNVertexAttribFlag_Position, gPositionEnabled, kQNVertexAttrib_Position);
    setAttrib(flags & kQNVertexAttribFlag_Color, gColorEnabled, kQNVertexAttrib_Color);
    setAttrib(flags & kQNVertexAttribFlag_TexCoords, gTexCoordsEnabled, kQNVertexAttrib_TexCoords);
}

void glCacheEnableServerState(int) {}

void glCacheProjectionChanged() {}

// Resetting to -1 and false makes the next call of each cached setter, and each attribute enable,
// reach GL again.
void glCacheInvalidate() {
    freeMatrixStacks();
    gPositionEnabled = gColorEnabled = gTexCoordsEnabled = false;
    gCurrentProgram = -1;
    for (auto& t : gBoundTextures) t = -1;
    gBlendSource = gBlendDest = -1;
}
