/*
 * Keeps one GameEngineShader per key in a process-wide map that owns them. Each shader wraps a GL
 * program shared through the engine's shader cache under the same key. If a program is already
 * cached for the key, it is reused as is. Otherwise one is built from the vertex and fragment
 * files and registered in the cache, and reload can rebuild it later.
 */
#include "framework/render/GameEngineShader.h"

#include <map>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNShaderCache.h"

namespace {
std::map<std::string, Ref<GameEngineShader>>& shaders() {
    static std::map<std::string, Ref<GameEngineShader>> all;
    return all;
}
}  // namespace

GameEngineShader* GameEngineShader::shaderWithKey(const std::string& key, const std::string& vertexShader,
                                                  const std::string& fragmentShader) {
    auto& all = shaders();
    // A repeated key returns the first shader whatever files are passed now. The caller gets a
    // pointer that the map keeps alive until purgeShaders.
    if (auto it = all.find(key); it != all.end()) return it->second.get();
    auto* shader = new GameEngineShader();
    shader->initWithKey(key, vertexShader, fragmentShader);
    all[key] = Ref<GameEngineShader>::adopt(shader);
    return shader;
}

GameEngineShader* GameEngineShader::shaderWithKey(const std::string& key, const std::string& fragmentShader) {
    return shaderWithKey(key, "default.vsh", fragmentShader);
}

void GameEngineShader::reloadShaders() {
    // Iterating a copy holds an extra reference to each shader for the whole loop.
    const auto all = shaders();  // a reload never changes the list, but stay safe
    for (const auto& [key, shader] : all) shader->reload();
}

void GameEngineShader::purgeShaders() { shaders().clear(); }

GameEngineShader::~GameEngineShader() = default;

void GameEngineShader::setShaderProgram(QNGLProgram* program) { _shaderProgram = program; }

QNGLProgram* GameEngineShader::buildProgram() const {
    auto* program = new QNGLProgram();
    if (!program->initWithVertexShaderFilename(_vertexShader, _fragmentShader)) {
        program->release();
        return nullptr;
    }
    // Attributes are bound before link so that their fixed locations take effect. A failure at
    // either step releases the program and yields nullptr.
    program->addAttribute(kQNAttributeNamePosition, kQNVertexAttrib_Position);
    program->addAttribute(kQNAttributeNameColor, kQNVertexAttrib_Color);
    program->addAttribute(kQNAttributeNameTexCoord, kQNVertexAttrib_TexCoords);
    if (!program->link()) {
        program->release();
        return nullptr;
    }
    program->updateUniforms();
    program->autorelease();
    return program;
}

bool GameEngineShader::initWithKey(const std::string& key, const std::string& vertexShader,
                                   const std::string& fragmentShader) {
    _key = key;
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();
    // A cached program leaves the file names empty, which makes reload skip this shader.
    if (QNGLProgram* existing = cache->programForKey(key)) {
        _shaderProgram = existing;
        return true;
    }
    _vertexShader = vertexShader;
    _fragmentShader = fragmentShader;
    // A program whose files cannot be built stays nil; the shader is kept all the same.
    if (QNGLProgram* program = buildProgram()) cache->addProgram(program, key);
    // A failed build leaves nullptr here, and init reports true either way.
    _shaderProgram = cache->programForKey(key);
    return true;
}

void GameEngineShader::reload() {
    // A shader whose program never built is never retried.
    if (!_shaderProgram) return;
    // A program cannot be reset in place: build a fresh one from the same files.
    if (_vertexShader.empty() && _fragmentShader.empty()) return;  // taken from the cache as it was
    QNGLProgram* program = buildProgram();
    if (!program) return;
    // The fresh program replaces the cache entry under the same key.
    QNShaderCache::sharedShaderCache()->addProgram(program, _key);
    _shaderProgram = program;
}
