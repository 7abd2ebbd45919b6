#pragma once
// A program built from a vertex and a fragment shader file, registered in the engine's shader
// cache under a key. Shaders are kept by key for the run.
#include <string>

#include "platform/foundation/NSObject.h"

class QNGLProgram;

class GameEngineShader : public NSObject {
public:
    // The shader already kept under the key, or a new one kept under it.
    static GameEngineShader* shaderWithKey(const std::string& key, const std::string& vertexShader,
                                           const std::string& fragmentShader);
    // With the vertex shader "default.vsh".
    static GameEngineShader* shaderWithKey(const std::string& key, const std::string& fragmentShader);
    // reload on every kept shader (after the GL context was lost).
    static void reloadShaders();
    // Forgets every kept shader (tests).
    static void purgeShaders();

    // Takes the cache's program under the key when there is one, else builds and adds it.
    bool initWithKey(const std::string& key, const std::string& vertexShader, const std::string& fragmentShader);
    // Builds the program again from the stored files and puts it in the cache under the key.
    void reload();

    QNGLProgram* shaderProgram() const { return _shaderProgram.get(); }
    void setShaderProgram(QNGLProgram* program);
    const std::string& vertexShader() const { return _vertexShader; }
    void setVertexShader(const std::string& v) { _vertexShader = v; }
    const std::string& fragmentShader() const { return _fragmentShader; }
    void setFragmentShader(const std::string& f) { _fragmentShader = f; }
    const std::string& key() const { return _key; }

protected:
    ~GameEngineShader() override;

private:
    // A linked program from the stored files, or nullptr (logged by the program).
    QNGLProgram* buildProgram() const;

    Ref<QNGLProgram> _shaderProgram;
    std::string _vertexShader;
    std::string _fragmentShader;
    std::string _key;
};
