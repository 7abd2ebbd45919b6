#pragma once
// PVR texture files (version 2 and 3 headers), plain, gzip-compressed (".pvr.gz") or in the
// engine's "QNZ!" container (".pvr.qnz"), uploaded with all their mipmap levels.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>

#include "engine/textures/QNTexture2D.h"
#include "platform/foundation/NSObject.h"
#include "platform/image/Image.h"

enum { QNPVRMIPMAP_MAX = 16 };

// A texture is a picture, held to the budget every picture has (level 0's pixels). A file holds at
// most the budget's picture at 32 bits a pixel with all its smaller levels (under a third more),
// its header and 64 kB of metadata, plain or inflated: a stream holding more is refused before it
// is all inflated.
inline constexpr size_t kQNPVRFileMaxSize = platform::kMaxDecodedImagePixels * 4 / 3 * 4 + (64u << 10);

struct QNPVRMipmap {
    const unsigned char* address;
    unsigned len;
};

struct _qnPVRTexturePixelFormatInfo {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    uint32_t bpp;
    bool compressed;
    bool alpha;
    QNTexture2DPixelFormat qnPixelFormat;
};

class QNTexturePVR : public NSObject {
public:
    static QNTexturePVR* pvrTextureWithContentsOfFile(const std::string& path);
    static QNTexturePVR* pvrTextureWithContentsOfURL(const std::string& url);

    bool initWithContentsOfFile(const std::string& path);
    // "file://" URLs only.
    bool initWithContentsOfURL(const std::string& url);

    bool unpackPVRv2Data(const unsigned char* data, unsigned len);
    bool unpackPVRv3Data(const unsigned char* data, unsigned len);
    bool createGLTexture();

    GLuint name() const { return _name; }
    unsigned width() const { return _width; }
    unsigned height() const { return _height; }
    bool hasAlpha() const { return _hasAlpha; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool forcePremultipliedAlpha() const { return _forcePremultipliedAlpha; }
    unsigned numberOfMipmaps() const { return _numberOfMipmaps; }
    QNTexture2DPixelFormat format() const { return _format; }
    bool retainName() const { return _retainName; }
    void setRetainName(bool retain) { _retainName = retain; }
    const QNPVRMipmap& mipmap(unsigned i) const { return _mipmaps[i]; }
    const _qnPVRTexturePixelFormatInfo* pixelFormatInfo() const { return _pixelFormatInfo; }

protected:
    ~QNTexturePVR() override;

private:
    void reset();
    // Fills the level table from `first` on; false when a level does not fit in the bytes left.
    bool readLevels(const unsigned char* first, uint64_t available, unsigned levels, bool countFromData);

    QNPVRMipmap _mipmaps[QNPVRMIPMAP_MAX] = {};
    unsigned _numberOfMipmaps = 0;
    unsigned _width = 0;
    unsigned _height = 0;
    GLuint _name = 0;
    bool _hasAlpha = false;
    bool _hasPremultipliedAlpha = false;
    bool _forcePremultipliedAlpha = false;
    bool _retainName = false;
    QNTexture2DPixelFormat _format = kQNTexture2DPixelFormat_RGBA8888;
    const _qnPVRTexturePixelFormatInfo* _pixelFormatInfo = nullptr;
};

// What the textures ask of the GL configuration and the GL state cache, in one place.
namespace qntexture_gl {
int maxTextureSize();
bool supportsNPOT();
bool supportsPVRTC();
bool supportsBGRA8888();
unsigned OSVersion();
void bindTexture(GLuint name);
void deleteTexture(GLuint name);
}  // namespace qntexture_gl
