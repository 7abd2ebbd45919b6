/*
 * Keeps the shared table of GL programs by key and builds the built-in ones lazily from the source
 * table below. sharedShaderCache makes the single cache on first call. programForKey looks in
 * _programs first; for a built-in key never tried, buildDefault compiles it, binds its attributes,
 * links it and stores it. _built records each built-in key that was tried or replaced, so a failed
 * build or an addProgram override is not built over later. Table access takes the recursive mutex,
 * which lets loadDefaultShaders and programForKey call buildDefault while they hold it.
 */
#include "engine/gl/QNShaderCache.h"

#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaders.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"

namespace {
// Null until the first sharedShaderCache call and again after purgeSharedShaderCache, so the next
// call makes a fresh, empty cache.
QNShaderCache* gSharedShaderCache = nullptr;

// One built-in program: its cache key, its two sources, and the attribute names with the fixed
// slots they get before linking.
struct BuiltIn {
    const char* key;
    const GLchar* vert;
    const GLchar* frag;
    // Attributes bound, in this order.
    std::initializer_list<std::pair<const char*, GLuint>> attributes;
};

const std::pair<const char*, GLuint> kPos{kQNAttributeNamePosition, kQNVertexAttrib_Position};
const std::pair<const char*, GLuint> kCol{kQNAttributeNameColor, kQNVertexAttrib_Color};
const std::pair<const char*, GLuint> kTex{kQNAttributeNameTexCoord, kQNVertexAttrib_TexCoords};

// loadDefaultShaders and builtInForKey both walk this list in order, and builtInForKey returns the
// first entry whose key matches.
const BuiltIn kBuiltIns[] = {
    {kQNShader_PositionTextureColor, qnPositionTextureColor_vert, qnPositionTextureColor_frag, {kPos, kCol, kTex}},
    {kQNShader_PositionTextureColorAlphaTest, qnPositionTextureColor_vert, qnPositionTextureColorAlphaTest_frag,
     {kPos, kCol, kTex}},
    {kQNShader_PositionColor, qnPositionColor_vert, qnPositionColor_frag, {kPos, kCol}},
    {kQNShader_PositionTexture, qnPositionTexture_vert, qnPositionTexture_frag, {kPos, kTex}},
    {kQNShader_PositionTexture_uColor, qnPositionTexture_uColor_vert, qnPositionTexture_uColor_frag, {kPos, kTex}},
    {kQNShader_PositionTextureA8Color, qnPositionTextureA8Color_vert, qnPositionTextureA8Color_frag,
     {kPos, kCol, kTex}},
    {kQNShader_Position_uColor, qnPosition_uColor_vert, qnPosition_uColor_frag, {kPos}},
    {kQNShader_PositionLengthTextureColor, qnPositionColorLengthTexture_vert, qnPositionColorLengthTexture_frag,
     {kPos, kTex, kCol}},
};

// Linear string search over the eight entries. Both buildDefault and addProgram treat nullptr as
// "not a built-in key".
const BuiltIn* builtInForKey(const std::string& key) {
    for (const BuiltIn& b : kBuiltIns)
        if (key == b.key) return &b;
    return nullptr;
}
}  // namespace

QNShaderCache* QNShaderCache::sharedShaderCache() {
    if (!gSharedShaderCache) {
        gSharedShaderCache = new QNShaderCache();
        gSharedShaderCache->init();
    }
    return gSharedShaderCache;
}

void QNShaderCache::purgeSharedShaderCache() {
    if (gSharedShaderCache) {
        // The global is cleared before release, so a later sharedShaderCache call makes a new
        // cache instead of returning the released one.
        QNShaderCache* cache = gSharedShaderCache;
        gSharedShaderCache = nullptr;
        cache->release();
    }
}

bool QNShaderCache::init() {
    std::lock_guard lock(_mutex);
    // Clearing _built as well lets every built-in key be tried again after init.
    _programs.clear();
    _built.clear();
    return true;
}

void QNShaderCache::loadDefaultShaders() {
    std::lock_guard lock(_mutex);
    for (const BuiltIn& b : kBuiltIns)
        if (!_built.count(b.key)) buildDefault(b.key);
}

QNGLProgram* QNShaderCache::buildDefault(const std::string& key) {
    const BuiltIn* b = builtInForKey(key);
    // Programs compiled with no context would fail and stay missing; wait for one instead. The
    // engine's GL state mirror belongs to the main thread, so loader threads never build.
    if (!b || !platform::GLContext::current() || !platform::MainThreadQueue::isMainThread()) return nullptr;
    // The key is marked only after the context and thread checks pass, so a call made too early
    // can be retried later. Once marked, a failed build is never retried, and programForKey
    // returns nullptr for that key.
    _built.insert(key);
    Ref<QNGLProgram> p = Ref<QNGLProgram>::adopt(new QNGLProgram());
    bool ok = p->initWithVertexShaderByteArray(b->vert, b->frag);
    if (ok) {
        // Attributes are added after the sources compile and before link(), in the table's order.
        for (const auto& [name, index] : b->attributes) p->addAttribute(name, index);
        ok = p->link();
    }
    if (!ok) {
        QNLog("quarnel: ERROR: Failed to build the program %s", b->key);
        return nullptr;
    }
    p->updateUniforms();
    _programs[key] = p;
    return p.get();
}

QNGLProgram* QNShaderCache::programForKey(const std::string& key) {
    std::lock_guard lock(_mutex);
    auto it = _programs.find(key);
    if (it != _programs.end()) return it->second.get();
    // A missing key already in _built (a failed build, or one removed through addProgram with
    // nullptr) returns nullptr without a rebuild. Any other key goes to buildDefault, which
    // returns nullptr for keys that are not built-ins.
    return _built.count(key) ? nullptr : buildDefault(key);
}

void QNShaderCache::addProgram(QNGLProgram* program, const std::string& key) {
    std::lock_guard lock(_mutex);
    // Marking a built-in key here stops buildDefault from later overwriting the program supplied,
    // and a nullptr program for such a key leaves it with no program at all.
    if (builtInForKey(key)) _built.insert(key);
    if (!program) {
        _programs.erase(key);
        return;
    }
    _programs[key] = program;
}

void QNShaderCache::releaseCompiler() {
    // Does nothing off the main thread or with no current context.
    if (platform::GLContext::current() && platform::MainThreadQueue::isMainThread()) glReleaseShaderCompiler();
}
