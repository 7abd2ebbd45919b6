// The least a GLES 2 program pays here before its first frame: the game's headless EGL context
// (the device profile's size), one shader program compiled and linked, one frame cleared, drawn
// and read back. Timed from outside against the game's first frame (see README, Performance).
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/display/GLContext.h"

namespace {

GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
}

}  // namespace

int main() {
    platform::GLContext* context = platform::openMainGLContext(true);
    if (!context || !context->makeCurrent()) {
        std::fprintf(stderr, "first_frame_floor: no GL context\n");
        return 1;
    }
    const GLuint vert = compile(GL_VERTEX_SHADER,
                                "attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v_texCoord;\n"
                                "void main() { gl_Position = a_position; v_texCoord = a_texCoord; }\n");
    const GLuint frag = compile(GL_FRAGMENT_SHADER,
                                "precision mediump float; varying vec2 v_texCoord;\n"
                                "void main() { gl_FragColor = vec4(v_texCoord, 0.5, 1.0); }\n");
    GLuint program = glCreateProgram();
    glAttachShader(program, vert);
    glAttachShader(program, frag);
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_texCoord");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!vert || !frag || !linked) {
        std::fprintf(stderr, "first_frame_floor: the shader does not build\n");
        return 1;
    }

    const int w = context->widthInPixels(), h = context->heightInPixels();
    glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebuffer());
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLfloat quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    glUseProgram(program);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), quad);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), quad + 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // A wrong frame would make the figure meaningless: the centre is the quad's middle colour.
    const unsigned char* centre = &pixels[(size_t(h / 2) * w + w / 2) * 4];
    if (centre[2] < 120 || centre[2] > 135 || centre[3] != 255) {
        std::fprintf(stderr, "first_frame_floor: unexpected frame\n");
        return 1;
    }
    // Ends as first_frame_game does: the shutdown is not part of the figure.
    std::fflush(nullptr);
    std::_Exit(0);
}
