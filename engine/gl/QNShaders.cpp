/*
 * Holds the GLSL bodies of the built-in programs as raw string literals. Each holds main() plus
 * any extra uniforms or varyings it needs, and uses the declarations the program puts ahead of it.
 * The vertex stages move a_position by QN_MVPMatrix and pass colour and texture coordinates on
 * through varyings. The fragment stages then combine those with the texture.
 */
#include "engine/gl/QNShaders.h"

const GLchar* qnPositionTextureColor_vert = R"(
void main()
{
    gl_Position = QN_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const GLchar* qnPositionTextureColor_frag = R"(
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(QN_Texture0, v_texCoord);
}
)";

// The test reads the texture's alpha before the vertex colour is applied. With QN_AlphaValue 0.5,
// a texel of alpha 0.5 is dropped and one of 0.51 is kept, whatever the vertex alpha.
const GLchar* qnPositionTextureColorAlphaTest_frag = R"(
uniform float QN_AlphaValue;

void main()
{
    vec4 texColor = texture2D(QN_Texture0, v_texCoord);
    // Fragments at or below the threshold are dropped (stencils, tile layers).
    if (texColor.a <= QN_AlphaValue)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

const GLchar* qnPositionColor_vert = R"(
void main()
{
    gl_Position = QN_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const GLchar* qnPositionColor_frag = R"(
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

const GLchar* qnPositionTexture_vert = R"(
void main()
{
    gl_Position = QN_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

const GLchar* qnPositionTexture_frag = R"(
void main()
{
    gl_FragColor = texture2D(QN_Texture0, v_texCoord);
}
)";

// The same body as qnPositionTexture_vert.
const GLchar* qnPositionTexture_uColor_vert = R"(
void main()
{
    gl_Position = QN_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// u_color tints the whole draw: a texel (1,1,1,0.5) times u_color (1,0,0,1) gives (1,0,0,0.5).
const GLchar* qnPositionTexture_uColor_frag = R"(
uniform vec4 u_color;

void main()
{
    gl_FragColor = texture2D(QN_Texture0, v_texCoord) * u_color;
}
)";

const GLchar* qnPositionTextureA8Color_vert = R"(
void main()
{
    gl_Position = QN_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Only the texture's alpha is read, so an alpha-only texture shapes the vertex colour: colour
// (1,0,0,0.8) over a texel of alpha 0.5 gives (1,0,0,0.4).
const GLchar* qnPositionTextureA8Color_frag = R"(
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(QN_Texture0, v_texCoord).a);
}
)";

// u_pointSize sets the size of point draws, and the colour comes from a uniform rather than a
// vertex attribute.
const GLchar* qnPosition_uColor_vert = R"(
uniform vec4 u_color;
uniform float u_pointSize;

void main()
{
    gl_Position = QN_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

const GLchar* qnPosition_uColor_frag = R"(
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

// Premultiplies colour by alpha here: a_color (1,0.5,0,0.5) becomes (0.5,0.25,0,0.5). v_color is
// declared in both stages because the shared header does not provide it.
const GLchar* qnPositionColorLengthTexture_vert = R"(
#ifdef GL_ES
varying mediump vec4 v_color;
#else
varying vec4 v_color;
#endif

void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texCoord = a_texCoord;
    gl_Position = QN_MVPMatrix * a_position;
}
)";

// The #extension line leads the source; the program moves it ahead of the engine's header.
const GLchar* qnPositionColorLengthTexture_frag = R"(#extension GL_OES_standard_derivatives : enable

#ifdef GL_ES
varying mediump vec4 v_color;
#else
varying vec4 v_color;
#endif

void main()
{
#if defined GL_OES_standard_derivatives
    gl_FragColor = v_color * smoothstep(0.0, length(fwidth(v_texCoord)), 1.0 - length(v_texCoord));
#else
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texCoord));
#endif
}
)";
