/*
 * Declares the texture class and the value types its initializers take: pixel formats, horizontal
 * and vertical text alignment, line-break modes and the four filter and wrap settings. The init
 * methods fill the fields that the inline getters only read back: name, storage width and height,
 * content size, format, S/T extents and flags. The shader program is the one lazily resolved
 * piece. It is cached in two mutable fields so that a const getter can fill them. Two process
 * globals hold class-wide state that every texture shares.
 */
#pragma once
// The engine's GL texture: a texture name with its storage size, content size, pixel format and
// flags, made from raw bytes, a decoded image, text or a PVR file.
#include <GLES2/gl2.h>

#include <cstdint>
#include <exception>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class CGImage;
class QNGLProgram;
namespace platform {
class Font;
}

// Values are fixed explicitly from 0 to 9, and Default is only an alias of RGBA8888, not an
// eleventh value, so a switch over the enum cannot list it as a case of its own.
typedef enum {
    kQNTexture2DPixelFormat_RGBA8888 = 0,
    kQNTexture2DPixelFormat_RGB888 = 1,
    kQNTexture2DPixelFormat_RGB565 = 2,
    kQNTexture2DPixelFormat_A8 = 3,
    kQNTexture2DPixelFormat_I8 = 4,
    kQNTexture2DPixelFormat_AI88 = 5,
    kQNTexture2DPixelFormat_RGBA4444 = 6,
    kQNTexture2DPixelFormat_RGB5A1 = 7,
    kQNTexture2DPixelFormat_PVRTC4 = 8,
    kQNTexture2DPixelFormat_PVRTC2 = 9,
    kQNTexture2DPixelFormat_Default = kQNTexture2DPixelFormat_RGBA8888,
} QNTexture2DPixelFormat;

typedef enum { kQNTextAlignmentLeft = 0, kQNTextAlignmentCenter = 1, kQNTextAlignmentRight = 2 } QNTextAlignment;
typedef enum {
    kQNVerticalTextAlignmentTop = 0,
    kQNVerticalTextAlignmentCenter = 1,
    kQNVerticalTextAlignmentBottom = 2,
} QNVerticalTextAlignment;
typedef enum {
    kQNLineBreakModeWordWrap = 0,
    kQNLineBreakModeCharacterWrap = 1,
    kQNLineBreakModeClip = 2,
    kQNLineBreakModeHeadTruncation = 3,
    kQNLineBreakModeTailTruncation = 4,
    kQNLineBreakModeMiddleTruncation = 5,
} QNLineBreakMode;

// Filter and wrap settings handed to setTexParameters as one block: minification and magnification
// filters, then the wrap modes along S and T.
struct _qnTexParams {
    GLuint minFilter;
    GLuint magFilter;
    GLuint wrapS;
    GLuint wrapT;
};

// Raised where the original raises an internal-inconsistency exception (an impossible format).
struct QNInternalInconsistency : std::exception {
    // The exception owns its message string, so the pointer what() returns stays valid for as long
    // as the exception object lives.
    explicit QNInternalInconsistency(std::string m) : message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

class QNTexture2D : public NSObject {
public:
    QNTexture2D();

    bool initWithData(const void* data, QNTexture2DPixelFormat pixelFormat, unsigned pixelsWide, unsigned pixelsHigh,
                      CGSize contentSize);
    bool initWithCGImage(const CGImage* image, int resolutionType);
    bool initWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                        QNVerticalTextAlignment vAlignment, QNLineBreakMode lineBreakMode,
                        const platform::Font* font);
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize, CGSize dimensions,
                        QNTextAlignment hAlignment, QNVerticalTextAlignment vAlignment, QNLineBreakMode lineBreakMode);
    // This and the box-first shorthands below all forward to the seven-argument initWithString and
    // fill what they omit: word wrap here, top vertical alignment in the box-first forms.
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize, CGSize dimensions,
                        QNTextAlignment hAlignment, QNVerticalTextAlignment vAlignment) {
        return initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment, kQNLineBreakModeWordWrap);
    }
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize);
    // Old forms: the box first.
    bool initWithString(const std::string& string, CGSize dimensions, QNTextAlignment alignment,
                        QNLineBreakMode lineBreakMode, const std::string& fontName, float fontSize) {
        return initWithString(string, fontName, fontSize, dimensions, alignment, kQNVerticalTextAlignmentTop,
                              lineBreakMode);
    }
    bool initWithString(const std::string& string, CGSize dimensions, QNTextAlignment alignment,
                        const std::string& fontName, float fontSize) {
        return initWithString(string, fontName, fontSize, dimensions, alignment, kQNVerticalTextAlignmentTop,
                              kQNLineBreakModeWordWrap);
    }
    bool initWithPVRFile(const std::string& file);

    GLuint name() const { return _name; }
    QNTexture2DPixelFormat pixelFormat() const { return _format; }
    unsigned pixelsWide() const { return _width; }
    unsigned pixelsHigh() const { return _height; }
    CGSize contentSize() const;
    // Returns the stored field as it is, while contentSize() is computed out of line.
    CGSize contentSizeInPixels() const { return _size; }
    // The S and T extents are plain stored values; the setters change only these fields, not the
    // GL texture.
    float maxS() const { return _maxS; }
    void setMaxS(float s) { _maxS = s; }
    float maxT() const { return _maxT; }
    void setMaxT(float t) { _maxT = t; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool hasMipmaps() const { return _hasMipmaps; }
    // Every texel has full alpha (no alpha channel, or an image without one that fills the texture):
    // drawn at full opacity it covers what lies below, so it needs no blending.
    bool isOpaque() const { return _opaque; }
    // The plain texture program unless another was set; looked up when first asked for, so making
    // a texture (on any thread) builds no program.
    QNGLProgram* shaderProgram() const;
    void setShaderProgram(QNGLProgram* program);
    int resolutionType() const { return _resolutionType; }
    void setResolutionType(int t) { _resolutionType = t; }

    // Passes the texture's own format to the static lookup, so both forms agree for any format.
    unsigned bitsPerPixelForFormat() const { return bitsPerPixelForFormat(_format); }
    static unsigned bitsPerPixelForFormat(QNTexture2DPixelFormat format);
    // "" (nil) for an unknown value.
    std::string stringForFormat() const;
    std::string description() const override;

    void releaseData(void* data);
    void* keepData(void* data, unsigned length);

    void setTexParameters(const _qnTexParams* texParams);
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    void generateMipmap();

    void drawAtPoint(CGPoint point);
    void drawInRect(CGRect rect);

    static void setDefaultAlphaPixelFormat(QNTexture2DPixelFormat format);
    static QNTexture2DPixelFormat defaultAlphaPixelFormat();
    static void PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

protected:
    // A protected destructor keeps outside code from deleting a texture or declaring one on the
    // stack; its lifetime runs through the NSObject reference counting its holders use, such as
    // the atlas's Ref.
    ~QNTexture2D() override;

private:
    void drawQuad(const GLfloat vertices[8], const GLfloat coordinates[8]);

    // GL reserves texture name 0 for "no texture", so a zero here means no GL texture has been
    // created yet.
    GLuint _name = 0;
    CGSize _size{};
    unsigned _width = 0;
    unsigned _height = 0;
    QNTexture2DPixelFormat _format = kQNTexture2DPixelFormat_RGBA8888;
    float _maxS = 0;
    float _maxT = 0;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    bool _opaque = false;
    int _resolutionType = 0;
    // Both are mutable so that the const shaderProgram() getter can record its first lookup in
    // them.
    mutable Ref<QNGLProgram> _shaderProgram;
    mutable bool _shaderProgramChosen = false;
};

// The class-wide state, process globals.
extern QNTexture2DPixelFormat textureDefaultAlphaFormat;
// Like textureDefaultAlphaFormat above, a plain global with no lock around it, shared by every
// texture in the process.
extern bool pvrPremultipliedAlpha;
