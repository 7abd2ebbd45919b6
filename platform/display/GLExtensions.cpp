/*
 * Looks up OES/EXT entry points once into a shared table and tests extension names against a
 * space-separated extension string. setGLProcLoader stores the loader atomically, and glext()
 * builds the table on its first call with whichever loader is set at that moment, so a loader
 * installed later does not change an existing table. With no loader set, eglGetProcAddress is
 * used. A name the loader cannot resolve leaves its entry null.
 */
#include "platform/display/GLExtensions.h"

#include <EGL/egl.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform {
namespace {
std::atomic<GLProcLoader> gLoader{nullptr};

void* eglLoader(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

template <class F>
void load(F& slot, const char* name, GLProcLoader loader) {
    slot = reinterpret_cast<F>(loader(name));
}

GLExtensionTable loadTable() {
    GLProcLoader loader = gLoader.load();
    if (!loader) loader = eglLoader;
    GLExtensionTable t;
    load(t.glGenVertexArraysOES, "glGenVertexArraysOES", loader);
    load(t.glBindVertexArrayOES, "glBindVertexArrayOES", loader);
    load(t.glDeleteVertexArraysOES, "glDeleteVertexArraysOES", loader);
    load(t.glIsVertexArrayOES, "glIsVertexArrayOES", loader);
    load(t.glMapBufferOES, "glMapBufferOES", loader);
    load(t.glUnmapBufferOES, "glUnmapBufferOES", loader);
    load(t.glGetBufferPointervOES, "glGetBufferPointervOES", loader);
    load(t.glMapBufferRangeEXT, "glMapBufferRangeEXT", loader);
    load(t.glFlushMappedBufferRangeEXT, "glFlushMappedBufferRangeEXT", loader);
    load(t.glDiscardFramebufferEXT, "glDiscardFramebufferEXT", loader);
    return t;
}
}  // namespace

const GLExtensionTable& glext() {
    // A function-local static is initialised once, even with concurrent first calls, so every name
    // is looked up only on the first call.
    static const GLExtensionTable table = loadTable();
    return table;
}

bool extensionListContains(const char* extensions, const std::string& name) {
    if (!extensions || name.empty()) return false;
    const char* p = extensions;
    const size_t n = name.size();
    while (*p) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        // Lengths are compared before bytes, so a token that merely begins with the name never
        // matches.
        if (static_cast<size_t>(end - p) == n && std::memcmp(p, name.data(), n) == 0) return true;
        p = end;
    }
    return false;
}

bool hasGLExtension(const std::string& name) {
    return extensionListContains(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

void setGLProcLoader(GLProcLoader loader) { gLoader.store(loader); }

}  // namespace platform
