#pragma once
// One OpenGL ES 2.0 program: sources compiled behind the engine's shader header, attributes bound
// to the fixed indexes, built-in uniforms looked up and set per draw from the matrix stacks. Every
// uniform value passes a per-program cache so an unchanged value never reaches GL.
#include <GLES2/gl2.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gl/QNGLStateCache.h"
#include "platform/foundation/NSObject.h"

// Built-in uniform slots.
enum {
    kQNUniformPMatrix,
    kQNUniformMVMatrix,
    kQNUniformMVPMatrix,
    kQNUniformTime,
    kQNUniformSinTime,
    kQNUniformCosTime,
    kQNUniformRandom01,
    kQNUniformSampler,
    kQNUniform_MAX,
};

// Keys of the built-in programs in the shader cache.
#define kQNShader_PositionTextureColor "ShaderPositionTextureColor"
#define kQNShader_PositionTextureColorAlphaTest "ShaderPositionTextureColorAlphaTest"
#define kQNShader_PositionColor "ShaderPositionColor"
#define kQNShader_PositionTexture "ShaderPositionTexture"
#define kQNShader_PositionTexture_uColor "ShaderPositionTexture_uColor"
#define kQNShader_PositionTextureA8Color "ShaderPositionTextureA8Color"
#define kQNShader_Position_uColor "ShaderPosition_uColor"
#define kQNShader_PositionLengthTextureColor "ShaderPositionLengthTextureColor"

// Uniform names.
#define kQNUniformPMatrix_s "QN_PMatrix"
#define kQNUniformMVMatrix_s "QN_MVMatrix"
#define kQNUniformMVPMatrix_s "QN_MVPMatrix"
#define kQNUniformTime_s "QN_Time"
#define kQNUniformSinTime_s "QN_SinTime"
#define kQNUniformCosTime_s "QN_CosTime"
#define kQNUniformRandom01_s "QN_Random01"
#define kQNUniformSampler_s "QN_Texture0"
#define kQNUniformAlphaTestValue "QN_AlphaValue"

// Attribute names.
#define kQNAttributeNameColor "a_color"
#define kQNAttributeNamePosition "a_position"
#define kQNAttributeNameTexCoord "a_texCoord"

class QNGLProgram : public NSObject {
public:
    using GLInfoFunction = void (*)(GLuint program, GLenum pname, GLint* params);
    using GLLogFunction = void (*)(GLuint program, GLsizei bufsize, GLsizei* length, GLchar* infolog);

    static QNGLProgram* programWithVertexShaderByteArray(const GLchar* vShaderByteArray,
                                                         const GLchar* fShaderByteArray);
    static QNGLProgram* programWithVertexShaderFilename(const std::string& vShaderFilename,
                                                       const std::string& fShaderFilename);

    QNGLProgram() = default;
    // Either source may be null (that shader is skipped). Fails when a given source does not
    // compile; the compiler's log is written to the log.
    bool initWithVertexShaderByteArray(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    // Fails when neither file resolves; a file that does not resolve skips its shader.
    bool initWithVertexShaderFilename(const std::string& vShaderFilename, const std::string& fShaderFilename);

    std::string description() const override;

    // Compiles one shader behind the engine's headers; false for a null source or a failed compile.
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);
    // Binds an attribute name to an index; before link().
    void addAttribute(const char* attributeName, GLuint index);
    void updateUniforms();
    // Links and deletes the shader objects; false (with the link log written) when linking failed.
    bool link();
    void use();

    std::string logForOpenGLObject(GLuint object, GLInfoFunction infoFunc, GLLogFunction logFunc) const;
    // The shader logs exist only until link(), which deletes the shaders.
    std::string vertexShaderLog() const;
    std::string fragmentShaderLog() const;
    std::string programLog() const;

    // The value cache: whether GL must be told about this value at this location.
    bool updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes);
    GLint uniformLocationForName(const char* name) const;

    void setUniformLocationWithI1(GLint location, GLint i1);
    void setUniformLocationWithF1(GLint location, GLfloat f1);
    void setUniformLocationWithF1(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWithF1(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWithF1(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith2fv(GLint location, const GLfloat* floats, GLuint numberOfArrays);
    void setUniformLocationWith3fv(GLint location, const GLfloat* floats, GLuint numberOfArrays);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, GLuint numberOfArrays);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, GLuint numberOfMatrices);

    // Projection, modelview, their product, time and random values, as the program declares them.
    void setUniformsForBuiltins();
    void setUniformForModelViewProjectionMatrix() { setUniformsForBuiltins(); }

    GLuint program() const { return _program; }
    GLint uniformSlot(int slot) const { return _uniforms[slot]; }
    bool usesTime() const { return _flags.usesTime; }
    bool usesMVP() const { return _flags.usesMVP; }
    bool usesMV() const { return _flags.usesMV; }
    bool usesRandom() const { return _flags.usesRandom; }

protected:
    ~QNGLProgram() override;

private:
    std::unordered_map<GLint, std::vector<unsigned char>> _hashForUniforms;
    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _uniforms[kQNUniform_MAX] = {-1, -1, -1, -1, -1, -1, -1, -1};
    struct {
        unsigned usesTime : 1;
        unsigned usesMVP : 1;
        unsigned usesMV : 1;
        unsigned usesRandom : 1;
    } _flags = {0, 0, 0, 0};
};
