#pragma once
// The process-wide table of programs by key. Each built-in program is compiled the first time it is
// asked for on the main thread with a current GL context, so a screen pays only for what it draws.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "engine/gl/QNGLProgram.h"
#include "platform/foundation/NSObject.h"

class QNShaderCache : public NSObject {
public:
    static QNShaderCache* sharedShaderCache();
    static void purgeSharedShaderCache();
    static void purgeSharedTextureCache() { purgeSharedShaderCache(); }

    bool init();
    // Builds every built-in program not built yet. A built-in program that fails to build is logged
    // and left out of the table.
    void loadDefaultShaders();
    // A built-in key builds its program here on first use (main thread, context current); other
    // threads only see programs already built.
    QNGLProgram* programForKey(const std::string& key);
    void addProgram(QNGLProgram* program, const std::string& key);
    // Tells the GL driver no program is to be compiled for a while, so it can free its compiler's
    // tables (megabytes on a software rasteriser). A program built later still builds; the driver
    // makes them again then. Main thread, context current.
    void releaseCompiler();

protected:
    ~QNShaderCache() override = default;

private:
    // Called with _mutex held.
    QNGLProgram* buildDefault(const std::string& key);

    std::recursive_mutex _mutex;
    std::map<std::string, Ref<QNGLProgram>> _programs;
    // Built-in keys already built (or tried, or replaced through addProgram): never built again.
    std::set<std::string> _built;
};
