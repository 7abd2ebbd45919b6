#include "engine/gl/QNShaderCache.h"

#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaders.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Log.h"

namespace {
QNShaderCache* gSharedShaderCache = nullptr;

struct BuiltIn {
    const char* key;
    const GLchar* vert;
    const GLchar* frag;
    // Attributes bound, in this order.
    std::initializer_list<std::pair<const char*, GLuint>> attributes;
};
}  // namespace

QNShaderCache* QNShaderCache::sharedShaderCache() {
    if (!gSharedShaderCache) {
        gSharedShaderCache = new QNShaderCache();
        gSharedShaderCache->init();
    } else if (!gSharedShaderCache->_defaultsLoaded && platform::GLContext::current()) {
        gSharedShaderCache->loadDefaultShaders();
    }
    return gSharedShaderCache;
}

void QNShaderCache::purgeSharedShaderCache() {
    if (gSharedShaderCache) {
        QNShaderCache* cache = gSharedShaderCache;
        gSharedShaderCache = nullptr;
        cache->release();
    }
}

bool QNShaderCache::init() {
    _programs.clear();
    // Programs compiled with no context would fail and stay missing; wait for one instead.
    if (platform::GLContext::current()) loadDefaultShaders();
    return true;
}

void QNShaderCache::loadDefaultShaders() {
    _defaultsLoaded = true;
    const std::pair<const char*, GLuint> pos{kQNAttributeNamePosition, kQNVertexAttrib_Position};
    const std::pair<const char*, GLuint> col{kQNAttributeNameColor, kQNVertexAttrib_Color};
    const std::pair<const char*, GLuint> tex{kQNAttributeNameTexCoord, kQNVertexAttrib_TexCoords};
    const BuiltIn builtIns[] = {
        {kQNShader_PositionTextureColor, qnPositionTextureColor_vert, qnPositionTextureColor_frag, {pos, col, tex}},
        {kQNShader_PositionTextureColorAlphaTest, qnPositionTextureColor_vert, qnPositionTextureColorAlphaTest_frag,
         {pos, col, tex}},
        {kQNShader_PositionColor, qnPositionColor_vert, qnPositionColor_frag, {pos, col}},
        {kQNShader_PositionTexture, qnPositionTexture_vert, qnPositionTexture_frag, {pos, tex}},
        {kQNShader_PositionTexture_uColor, qnPositionTexture_uColor_vert, qnPositionTexture_uColor_frag, {pos, tex}},
        {kQNShader_PositionTextureA8Color, qnPositionTextureA8Color_vert, qnPositionTextureA8Color_frag,
         {pos, col, tex}},
        {kQNShader_Position_uColor, qnPosition_uColor_vert, qnPosition_uColor_frag, {pos}},
        {kQNShader_PositionLengthTextureColor, qnPositionColorLengthTexture_vert, qnPositionColorLengthTexture_frag,
         {pos, tex, col}},
    };
    for (const BuiltIn& b : builtIns) {
        Ref<QNGLProgram> p = Ref<QNGLProgram>::adopt(new QNGLProgram());
        bool ok = p->initWithVertexShaderByteArray(b.vert, b.frag);
        if (ok) {
            for (const auto& [name, index] : b.attributes) p->addAttribute(name, index);
            ok = p->link();
        }
        if (!ok) {
            QNLog("quarnel: ERROR: Failed to build the program %s", b.key);
            continue;
        }
        p->updateUniforms();
        _programs[b.key] = p;
    }
}

QNGLProgram* QNShaderCache::programForKey(const std::string& key) const {
    auto it = _programs.find(key);
    return it == _programs.end() ? nullptr : it->second.get();
}

void QNShaderCache::addProgram(QNGLProgram* program, const std::string& key) {
    if (!program) {
        _programs.erase(key);
        return;
    }
    _programs[key] = program;
}
