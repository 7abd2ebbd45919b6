#pragma once
// The process-wide table of programs by key; builds the eight built-in programs on the first use
// with a current GL context.
#include <map>
#include <string>

#include "engine/gl/QNGLProgram.h"
#include "platform/foundation/NSObject.h"

class QNShaderCache : public NSObject {
public:
    static QNShaderCache* sharedShaderCache();
    static void purgeSharedShaderCache();
    static void purgeSharedTextureCache() { purgeSharedShaderCache(); }

    bool init();
    // A built-in program that fails to build is logged and left out of the table.
    void loadDefaultShaders();
    QNGLProgram* programForKey(const std::string& key) const;
    void addProgram(QNGLProgram* program, const std::string& key);

protected:
    ~QNShaderCache() override = default;

private:
    std::map<std::string, Ref<QNGLProgram>> _programs;
    bool _defaultsLoaded = false;
};
