#pragma once
// A process-wide mirror of the GL state that changes most often. A setter that would set a value
// the mirror already holds does not reach GL. Main thread (the rendering context) only.
#include <GLES2/gl2.h>

#include <cstdint>

// Fixed vertex attribute indexes shared by every engine program.
enum {
    kQNVertexAttrib_Position = 0,
    kQNVertexAttrib_Color = 1,
    kQNVertexAttrib_TexCoords = 2,
};

// Attribute flag sets for glCacheEnableVertexAttribs.
enum {
    kQNVertexAttribFlag_None = 0,
    kQNVertexAttribFlag_Position = 1 << 0,
    kQNVertexAttribFlag_Color = 1 << 1,
    kQNVertexAttribFlag_TexCoords = 1 << 2,
    kQNVertexAttribFlag_PosColorTex = kQNVertexAttribFlag_Position | kQNVertexAttribFlag_Color |
                                      kQNVertexAttribFlag_TexCoords,
};

// Raised by every engine draw call; the director shows and resets it with its statistics.
extern uint32_t drawCallsThisFrame;

// The cache's table covers texture units 0-15.
inline constexpr int kQNMaxActiveTexture = 16;

void glCacheUseProgram(GLuint program);
void glCacheDeleteProgram(GLuint program);
void glCacheBlendFunc(GLenum sfactor, GLenum dfactor);
void glCacheBindTextureUnit(GLuint textureUnit, GLuint textureId);
void glCacheBindTexture(GLuint textureId);
void glCacheDeleteTexture(GLuint textureId);
void glCacheBindVertexArray(GLuint vaoId);
void glCacheEnableVertexAttribs(unsigned int flags);
// Server state is not cached; draw code still calls this with its node's flags.
void glCacheEnableServerState(int flags);
void glCacheProjectionChanged();
// Forgets everything but the bound vertex array object and frees the matrix stacks.
void glCacheInvalidate();
