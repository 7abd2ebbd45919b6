#pragma once
// OES/EXT entry points. Debian's libGLESv2 does not export them, so they are looked up once
// through the context's loader (eglGetProcAddress or SDL_GL_GetProcAddress). An entry is nullptr
// when the implementation lacks it; ask hasGLExtension() before using one.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <string>

namespace platform {

struct GLExtensionTable {
    // GL_OES_vertex_array_object
    PFNGLGENVERTEXARRAYSOESPROC glGenVertexArraysOES = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC glBindVertexArrayOES = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC glDeleteVertexArraysOES = nullptr;
    PFNGLISVERTEXARRAYOESPROC glIsVertexArrayOES = nullptr;
    // GL_OES_mapbuffer
    PFNGLMAPBUFFEROESPROC glMapBufferOES = nullptr;
    PFNGLUNMAPBUFFEROESPROC glUnmapBufferOES = nullptr;
    PFNGLGETBUFFERPOINTERVOESPROC glGetBufferPointervOES = nullptr;
    // GL_EXT_map_buffer_range
    PFNGLMAPBUFFERRANGEEXTPROC glMapBufferRangeEXT = nullptr;
    PFNGLFLUSHMAPPEDBUFFERRANGEEXTPROC glFlushMappedBufferRangeEXT = nullptr;
    // GL_EXT_discard_framebuffer
    PFNGLDISCARDFRAMEBUFFEREXTPROC glDiscardFramebufferEXT = nullptr;
};

// The table, filled on first use (a GL context should exist by then; the pointers do not depend on
// which context is current).
const GLExtensionTable& glext();

// Whether GL_EXTENSIONS of the current context lists exactly this name (space-separated tokens;
// "GL_OES_vertex_array" does not match "GL_OES_vertex_array_object"). False without a context.
bool hasGLExtension(const std::string& name);
// The token test on a given extension string.
bool extensionListContains(const char* extensions, const std::string& name);

using GLProcLoader = void* (*)(const char* name);
// The back end that opens a context installs its loader; eglGetProcAddress otherwise.
void setGLProcLoader(GLProcLoader loader);

}  // namespace platform
