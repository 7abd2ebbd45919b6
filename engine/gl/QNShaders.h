#pragma once
// Sources of the built-in programs. The engine's shader header (QNGLProgram) declares a_position,
// a_color, a_texCoord, QN_MVPMatrix, QN_Texture0, v_fragmentColor and v_texCoord for them.
#include <GLES2/gl2.h>

extern const GLchar* qnPositionTextureColor_vert;
extern const GLchar* qnPositionTextureColor_frag;
extern const GLchar* qnPositionTextureColorAlphaTest_frag;
extern const GLchar* qnPositionColor_vert;
extern const GLchar* qnPositionColor_frag;
extern const GLchar* qnPositionTexture_vert;
extern const GLchar* qnPositionTexture_frag;
extern const GLchar* qnPositionTexture_uColor_vert;
extern const GLchar* qnPositionTexture_uColor_frag;
extern const GLchar* qnPositionTextureA8Color_vert;
extern const GLchar* qnPositionTextureA8Color_frag;
extern const GLchar* qnPosition_uColor_vert;
extern const GLchar* qnPosition_uColor_frag;
extern const GLchar* qnPositionColorLengthTexture_vert;
extern const GLchar* qnPositionColorLengthTexture_frag;
