// Presents headless frames as fast as it can: each one cleared, then a few triangles over the whole
// framebuffer, so every rasteriser thread has work in every frame, as in the game's frames but
// without the game's work between them. Run under the held-mutex probe, it shows within seconds
// whether present() frees a frame's fence while the rasteriser may still be signalling it: when the
// probe holds the rasteriser's signals, each frame is presented while the signal of the frame
// before is being held, the moment a fence freed too early is freed under its signaller.
//
//   present_loop [frames] [width] [height] [offscreen]      (defaults: 2000 frames of 960 x 640)
//
// With "offscreen", each frame first draws into a texture of its own, as a render texture does:
// the switches of framebuffer send work to the rasteriser within the frame, each marked with
// GLContext::fenceWorkSoFar.
//
// Prints how many frames were presented while the probe held a signal; exits 0 when every frame
// was presented, 1 when no headless context could be made.
#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/GLContext.h"

namespace {

GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint makeProgram() {
    const char* vertex =
        "#version 100\n"
        "attribute vec2 a_position;\n"
        "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n";
    const char* fragment =
        "#version 100\n"
        "precision mediump float;\n"
        "uniform vec4 u_color;\n"
        "void main() { gl_FragColor = u_color; }\n";
    GLuint program = glCreateProgram();
    for (GLuint shader : {compile(GL_VERTEX_SHADER, vertex), compile(GL_FRAGMENT_SHADER, fragment)}) {
        glAttachShader(program, shader);
        glDeleteShader(shader);  // goes with the program
    }
    glBindAttribLocation(program, 0, "a_position");
    glLinkProgram(program);
    return program;
}

int argument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argument(argc, argv, 1, 2000);
    const int width = argument(argc, argv, 2, 960);
    const int height = argument(argc, argv, 3, 640);
    const bool offscreen = argc > 4 && std::strcmp(argv[4], "offscreen") == 0;
    auto context = platform::GLContext::createHeadless(width, height);
    if (!context) {
        std::fprintf(stderr, "present_loop: no headless GL context\n");
        return 1;
    }
    GLuint program = makeProgram();
    glUseProgram(program);
    const GLint color = glGetUniformLocation(program, "u_color");
    const GLfloat screen[] = {-1, -1, 3, -1, -1, 3};  // one triangle over the whole framebuffer
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, screen);
    // Present in the moment the probe holds open, when it is there.
    auto awaitSignal = reinterpret_cast<int (*)(long)>(dlsym(RTLD_DEFAULT, "held_mutex_probe_await_signal"));
    GLuint texture = 0, framebuffer = 0;
    if (offscreen) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    int insideHeldSignal = 0;
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (int frame = 0; frame < frames; ++frame) {
        if (offscreen) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            context->fenceWorkSoFar();
            glClear(GL_COLOR_BUFFER_BIT);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebuffer());
        if (offscreen) context->fenceWorkSoFar();
        glClearColor(0, 0, float(frame % 2), 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int layer = 0; layer < 3; ++layer) {
            glUniform4f(color, 0.2f * float(layer), 0.1f, 0.3f, 0.5f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        if (awaitSignal && awaitSignal(100000)) ++insideHeldSignal;
        context->present();
    }
    glDeleteProgram(program);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    context.reset();
    std::printf("present_loop: %d frames presented, %d while a signal was held\n", frames, insideHeldSignal);
    return 0;
}
