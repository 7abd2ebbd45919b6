/*
 * Compiles, links and feeds GLSL programs. Sources come from memory or from files resolved through
 * QNFileUtils. Any leading #extension lines are moved to the front, and the engine's common and
 * stage headers go before the rest. The GL order a caller follows is init, then addAttribute for
 * each attribute (bindings take effect at link), then link, then updateUniforms. updateUniforms
 * looks up the built-in uniforms and sets the flags that setUniformsForBuiltins uses on each draw.
 * Every setter goes through updateUniformLocation, a per-program byte cache that skips GL calls
 * repeating a location's last value.
 */
#include "engine/gl/QNGLProgram.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/textures/QNFileUtils.h"
#include "platform/foundation/Paths.h"
#include "engine/base/QNDirector.h"
#include "engine/support/matrixStack.h"
#include "platform/foundation/Random.h"
#include "engine/gl/QNGLStateCache.h"
#include "platform/foundation/Log.h"

namespace {

// Declares the matrix, sampler and varyings shared by both stages; outside GL ES the precision
// qualifiers are defined away.
const char* const kCommonHeader =
    "#ifndef GL_ES\n"
    "#define lowp\n"
    "#define mediump\n"
    "#define highp\n"
    "#endif\n"
    "uniform highp mat4 QN_MVPMatrix;\n"
    "uniform lowp sampler2D QN_Texture0;\n"
    "varying lowp  vec4 v_fragmentColor;\n"
    "varying highp vec2 v_texCoord;\n"
    "// End Quarnel shader header.\n"
    "\n";

const char* const kVertexHeader =
    "#ifdef GL_ES\n"
    "precision highp float;\n"
    "#endif\n"
    "attribute highp vec4 a_position;\n"
    "attribute highp vec2 a_texCoord;\n"
    "attribute highp vec4 a_color;\n"
    "// End Quarnel vertex shader header.\n";

const char* const kFragmentHeader =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "// End Quarnel fragment shader header.\n";

// GLSL only accepts #extension before any other code, so the source's leading #extension lines
// (among blank lines) go ahead of the engine's headers. Returns them and the rest of the source.
std::pair<std::string, std::string> splitLeadingExtensions(const char* source) {
    // E.g. "\n#extension GL_OES_standard_derivatives : enable\nvoid main(){}" gives that
    // #extension line as the first part and "void main(){}" as the second.
    std::string src(source);
    std::string extensions, rest;
    size_t pos = 0;
    while (pos < src.size()) {
        size_t eol = src.find('\n', pos);
        size_t next = eol == std::string::npos ? src.size() : eol + 1;
        std::string line = src.substr(pos, next - pos);
        size_t first = line.find_first_not_of(" \t\r\n");
        // Blank lines are dropped and carried into neither part.
        if (first == std::string::npos) {
            pos = next;
            continue;
        }
        // The scan stops at the first other line; any later #extension lines stay in the body.
        if (line.compare(first, 10, "#extension") != 0) break;
        extensions += line;
        // A last line without a newline gets one, so the header that follows starts on its own
        // line.
        if (line.back() != '\n') extensions += '\n';
        pos = next;
    }
    rest = src.substr(pos);
    return {extensions, rest};
}

// Shader sources are a few kB.
constexpr size_t kMaxShaderFileBytes = 1u << 20;

std::string readTextFile(const std::string& path) {
    std::string why;
    std::optional<std::string> text = platform::readFileBytes(path, kMaxShaderFileBytes, &why);
    // Only reasons accepted by platform::isOverLimit are logged; any failure yields an empty
    // string.
    if (!text && platform::isOverLimit(why)) QNLog("quarnel: QNGLProgram: cannot read %s: %s", path.c_str(), why.c_str());
    return text.value_or("");
}

}  // namespace

QNGLProgram* QNGLProgram::programWithVertexShaderByteArray(const GLchar* vShaderByteArray,
                                                           const GLchar* fShaderByteArray) {
    auto* p = new QNGLProgram();
    return autoreleasedIf(p, p->initWithVertexShaderByteArray(vShaderByteArray, fShaderByteArray));
}

QNGLProgram* QNGLProgram::programWithVertexShaderFilename(const std::string& vShaderFilename,
                                                          const std::string& fShaderFilename) {
    auto* p = new QNGLProgram();
    return autoreleasedIf(p, p->initWithVertexShaderFilename(vShaderFilename, fShaderFilename));
}

bool QNGLProgram::initWithVertexShaderByteArray(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray) {
    _program = glCreateProgram();
    _vertShader = _fragShader = 0;
    bool ok = true;
    // A null source skips the stage without failing; if both are null the program is left empty.
    if (vShaderByteArray) {
        if (!compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray)) {
            QNLog("quarnel: ERROR: Failed to compile vertex shader: %s", vertexShaderLog().c_str());
            ok = false;
        }
    }
    if (fShaderByteArray) {
        if (!compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) {
            QNLog("quarnel: ERROR: Failed to compile fragment shader: %s", fragmentShaderLog().c_str());
            ok = false;
        }
    }
    // A shader that failed to compile still has a name and is attached; the false return is the
    // only signal.
    if (_vertShader) glAttachShader(_program, _vertShader);
    if (_fragShader) glAttachShader(_program, _fragShader);
    // Cached values belonged to the previous program's locations, so they are forgotten.
    _hashForUniforms.clear();
    return ok;
}

bool QNGLProgram::initWithVertexShaderFilename(const std::string& vShaderFilename,
                                               const std::string& fShaderFilename) {
    std::string vPath = QNFileUtils::sharedFileUtils()->fullPathForFilenameIgnoringResolutions(vShaderFilename);
    std::string fPath = QNFileUtils::sharedFileUtils()->fullPathForFilenameIgnoringResolutions(fShaderFilename);
    // Fails only when neither name resolves; if one is unresolved, that stage is left out.
    if (vPath.empty() && fPath.empty()) return false;
    std::string vSource = vPath.empty() ? std::string() : readTextFile(vPath);
    std::string fSource = fPath.empty() ? std::string() : readTextFile(fPath);
    // Both strings stay alive until this call returns, which covers compilation.
    return initWithVertexShaderByteArray(vPath.empty() ? nullptr : vSource.c_str(),
                                         fPath.empty() ? nullptr : fSource.c_str());
}

std::string QNGLProgram::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s = %p | Program = %i, VertexShader = %i, FragmentShader = %i>",
                  className().c_str(), static_cast<const void*>(this), int(_program), int(_vertShader),
                  int(_fragShader));
    return buf;
}

bool QNGLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source) {
    // No shader object is made for a null source, so the stage's name stays 0.
    if (!source) return false;
    auto [extensions, body] = splitLeadingExtensions(source);
    // The four null-terminated strings are compiled as one text in this order; the extension part
    // may be empty.
    const GLchar* sources[] = {
        extensions.c_str(),
        kCommonHeader,
        type == GL_VERTEX_SHADER ? kVertexHeader : kFragmentHeader,
        body.c_str(),
    };
    *shader = glCreateShader(type);
    glShaderSource(*shader, 4, sources, nullptr);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

void QNGLProgram::addAttribute(const char* attributeName, GLuint index) {
    glBindAttribLocation(_program, index, attributeName);
}

void QNGLProgram::updateUniforms() {
    // The order matches the kQNUniform indices, so _uniforms[i] is the location of names[i], or -1
    // when the program lacks it.
    static const char* const names[kQNUniform_MAX] = {
        kQNUniformPMatrix_s, kQNUniformMVMatrix_s, kQNUniformMVPMatrix_s, kQNUniformTime_s,
        kQNUniformSinTime_s, kQNUniformCosTime_s, kQNUniformRandom01_s, kQNUniformSampler_s,
    };
    for (int i = 0; i < kQNUniform_MAX; ++i) _uniforms[i] = glGetUniformLocation(_program, names[i]);

    _flags.usesMVP = _uniforms[kQNUniformMVPMatrix] != -1;
    // Needs both matrices; having just one of them leaves the flag false.
    _flags.usesMV = _uniforms[kQNUniformMVMatrix] != -1 && _uniforms[kQNUniformPMatrix] != -1;
    _flags.usesTime = _uniforms[kQNUniformTime] != -1 || _uniforms[kQNUniformSinTime] != -1 ||
                      _uniforms[kQNUniformCosTime] != -1;
    _flags.usesRandom = _uniforms[kQNUniformRandom01] != -1;

    // glUniform writes to the current program, so this one is made current before the sampler is
    // set to texture unit 0.
    use();
    setUniformLocationWithI1(_uniforms[kQNUniformSampler], 0);
}

bool QNGLProgram::link() {
    glLinkProgram(_program);
    // Shaders are not needed once linked, so they are deleted even on failure, and their logs read
    // empty afterwards.
    if (_vertShader) glDeleteShader(_vertShader);
    if (_fragShader) glDeleteShader(_fragShader);
    _vertShader = _fragShader = 0;

    GLint status = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    // On failure the program object stays in place; the destructor deletes it.
    if (status != GL_TRUE) {
        QNLog("quarnel: ERROR: Failed to link program: %i: %s", int(_program), programLog().c_str());
        return false;
    }
    return true;
}

void QNGLProgram::use() { glCacheUseProgram(_program); }

std::string QNGLProgram::logForOpenGLObject(GLuint object, GLInfoFunction infoFunc, GLLogFunction logFunc) const {
    GLint logLength = 0;
    infoFunc(object, GL_INFO_LOG_LENGTH, &logLength);
    // The reported length counts the terminating NUL; 0 means there is no log.
    if (logLength < 1) return {};
    std::string log(size_t(logLength), '\0');
    GLsizei written = 0;
    logFunc(object, logLength, &written, log.data());
    // E.g. a length of 12 with 11 written keeps 11 characters; trailing NULs and newlines are then
    // trimmed.
    log.resize(size_t(written > 0 && written < logLength ? written : logLength));
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

std::string QNGLProgram::vertexShaderLog() const {
    return _vertShader ? logForOpenGLObject(_vertShader, glGetShaderiv, glGetShaderInfoLog) : std::string();
}

std::string QNGLProgram::fragmentShaderLog() const {
    return _fragShader ? logForOpenGLObject(_fragShader, glGetShaderiv, glGetShaderInfoLog) : std::string();
}

std::string QNGLProgram::programLog() const {
    return logForOpenGLObject(_program, glGetProgramiv, glGetProgramInfoLog);
}

bool QNGLProgram::updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes) {
    // A location of -1 means the uniform is absent: nothing is cached or sent.
    if (location < 0) return false;
    auto it = _hashForUniforms.find(location);
    if (it != _hashForUniforms.end()) {
        std::vector<unsigned char>& stored = it->second;
        // A value of another size replaces the stored one rather than overrunning it.
        if (stored.size() == bytes && std::memcmp(stored.data(), data, bytes) == 0) return false;
        stored.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + bytes);
        return true;
    }
    // The first value seen for a location is stored and sent.
    _hashForUniforms.emplace(location, std::vector<unsigned char>(static_cast<const unsigned char*>(data),
                                                                  static_cast<const unsigned char*>(data) + bytes));
    return true;
}

GLint QNGLProgram::uniformLocationForName(const char* name) const { return glGetUniformLocation(_program, name); }

void QNGLProgram::setUniformLocationWithI1(GLint location, GLint i1) {
    // Each setter packs its arguments into bytes for the cache and calls GL only when they differ
    // from the last value sent.
    if (updateUniformLocation(location, &i1, sizeof i1)) glUniform1i(location, i1);
}

void QNGLProgram::setUniformLocationWithF1(GLint location, GLfloat f1) {
    if (updateUniformLocation(location, &f1, sizeof f1)) glUniform1f(location, f1);
}

void QNGLProgram::setUniformLocationWithF1(GLint location, GLfloat f1, GLfloat f2) {
    GLfloat v[2] = {f1, f2};
    if (updateUniformLocation(location, v, sizeof v)) glUniform2f(location, f1, f2);
}

void QNGLProgram::setUniformLocationWithF1(GLint location, GLfloat f1, GLfloat f2, GLfloat f3) {
    GLfloat v[3] = {f1, f2, f3};
    if (updateUniformLocation(location, v, sizeof v)) glUniform3f(location, f1, f2, f3);
}

void QNGLProgram::setUniformLocationWithF1(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4) {
    GLfloat v[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, v, sizeof v)) glUniform4f(location, f1, f2, f3, f4);
}

void QNGLProgram::setUniformLocationWith2fv(GLint location, const GLfloat* floats, GLuint numberOfArrays) {
    // The compared size is 2 floats per element times the count.
    if (updateUniformLocation(location, floats, sizeof(float) * 2 * numberOfArrays))
        glUniform2fv(location, GLsizei(numberOfArrays), floats);
}

void QNGLProgram::setUniformLocationWith3fv(GLint location, const GLfloat* floats, GLuint numberOfArrays) {
    if (updateUniformLocation(location, floats, sizeof(float) * 3 * numberOfArrays))
        glUniform3fv(location, GLsizei(numberOfArrays), floats);
}

void QNGLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, GLuint numberOfArrays) {
    if (updateUniformLocation(location, floats, sizeof(float) * 4 * numberOfArrays))
        glUniform4fv(location, GLsizei(numberOfArrays), floats);
}

void QNGLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                                  GLuint numberOfMatrices) {
    if (updateUniformLocation(location, matrixArray, sizeof(float) * 16 * numberOfMatrices))
        glUniformMatrix4fv(location, GLsizei(numberOfMatrices), GL_FALSE, matrixArray);
}

void QNGLProgram::setUniformsForBuiltins() {
    mxMat4 matrixP, matrixMV;
    // Both matrices are read from the engine's matrix stack at call time, so the values reflect
    // the stack as it is at each draw.
    getMatrixForMode(QN_GL_PROJECTION, &matrixP);
    getMatrixForMode(QN_GL_MODELVIEW, &matrixMV);

    if (_flags.usesMVP) {
        mxMat4 matrixMVP;
        // MVP = P x MV, sent as a single matrix.
        matrixProduct(&matrixMVP, &matrixP, &matrixMV);
        setUniformLocationWithMatrix4fv(_uniforms[kQNUniformMVPMatrix], matrixMVP.mat, 1);
    }
    if (_flags.usesMV) {
        setUniformLocationWithMatrix4fv(_uniforms[kQNUniformPMatrix], matrixP.mat, 1);
        setUniformLocationWithMatrix4fv(_uniforms[kQNUniformMVMatrix], matrixMV.mat, 1);
    }
    if (_flags.usesTime) {
        // Elapsed time is frames times the frame interval. E.g. 600 frames at 1/60 s is 10 s, sent
        // as (1, 10, 20, about 3.717).
        float time = float(double(QNDirector::sharedDirector()->totalFrames()) * QNDirector::sharedDirector()->animationInterval());
        // 2π rounded to float precision, then widened back to double.
        const double twoPi = double(float(6.2831854820251465));
        setUniformLocationWithF1(_uniforms[kQNUniformTime], time / 10.0f, time, time * 2, float(std::fmod(double(time), twoPi)));
    }
    if (_flags.usesRandom) {
        float r[4];
        // Four new values on each call, so the cache seldom skips this upload.
        for (float& v : r) v = float(platform::qnRandom()) * 4.656613e-10f;
        setUniformLocationWithF1(_uniforms[kQNUniformRandom01], r[0], r[1], r[2], r[3]);
    }
}

QNGLProgram::~QNGLProgram() {
    // Shaders remain here only when link never ran.
    if (_vertShader) glDeleteShader(_vertShader);
    if (_fragShader) glDeleteShader(_fragShader);
    if (_program) glCacheDeleteProgram(_program);
}
