/*
 * Loads a PVR texture file into an OpenGL ES texture. The bytes are read whole, and inflated first
 * for .gz and .qnz names. They are parsed as a version 2 header and, failing that, as a version 3
 * header. Each parser picks a row of PVRTableFormats through its own code table and calls
 * readLevels, which records where each mipmap level lies in the buffer. createGLTexture must run
 * before the buffer is freed, because the level table points into it; binding and deletion go
 * through qntexture_gl, which uses the state cache only on the main thread.
 */
#include "engine/textures/QNTexturePVR.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/gl/QNConfiguration.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/support/ZipUtils.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"

namespace {

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
// Fills the format and type slots of compressed rows, which glCompressedTexImage2D does not take.
constexpr GLenum kUnused = 0xFFFFFFFF;

// Each row gives the GL internal format, format and type, the bits per pixel, whether the data is
// compressed, whether it has alpha, and the engine's pixel format. The trailing number is the row
// index that the code tables below refer to.
const _qnPVRTexturePixelFormatInfo PVRTableFormats[] = {
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 32, false, true, kQNTexture2DPixelFormat_RGBA8888},            // 0 BGRA8888
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true, kQNTexture2DPixelFormat_RGBA8888},            // 1 RGBA8888
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true, kQNTexture2DPixelFormat_RGBA4444},   // 2 RGBA4444
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true, kQNTexture2DPixelFormat_RGB5A1},     // 3 RGBA5551
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false, kQNTexture2DPixelFormat_RGB565},        // 4 RGB565
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false, kQNTexture2DPixelFormat_RGB888},               // 5 RGB888
    {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false, kQNTexture2DPixelFormat_A8},                // 6 A8
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false, kQNTexture2DPixelFormat_I8},        // 7 I8
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true, kQNTexture2DPixelFormat_AI88},  // 8
    {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kUnused, kUnused, 2, true, false, kQNTexture2DPixelFormat_PVRTC2},     // 9
    {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kUnused, kUnused, 2, true, true, kQNTexture2DPixelFormat_PVRTC2},     // 10
    {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kUnused, kUnused, 4, true, false, kQNTexture2DPixelFormat_PVRTC4},     // 11
    {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kUnused, kUnused, 4, true, true, kQNTexture2DPixelFormat_PVRTC4},     // 12
};
// readLevels recognises this row by pointer, so it can refuse it when the GPU lacks BGRA8888
// support.
const _qnPVRTexturePixelFormatInfo* const kBGRA8888 = &PVRTableFormats[0];

struct V2Format {
    uint32_t code;
    const _qnPVRTexturePixelFormatInfo* info;
};
// Maps the low byte of a version 2 header's flags word to a row; any code not listed makes
// unpackPVRv2Data fail.
const V2Format v2Formats[] = {
    {0x1A, &PVRTableFormats[0]}, {0x12, &PVRTableFormats[1]}, {0x10, &PVRTableFormats[2]},
    {0x11, &PVRTableFormats[3]}, {0x13, &PVRTableFormats[4]}, {0x15, &PVRTableFormats[5]},
    {0x1B, &PVRTableFormats[6]}, {0x16, &PVRTableFormats[7]}, {0x17, &PVRTableFormats[8]},
    {0x18, &PVRTableFormats[10]}, {0x19, &PVRTableFormats[12]},
};

struct V3Format {
    uint64_t code;
    const _qnPVRTexturePixelFormatInfo* info;
};
// Joins two header words into one key, with the second as the high half, so a version 3 format is
// matched by a single comparison.
constexpr uint64_t v3(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }
// Keys are built from the header words at offsets 8 and 12; any other pair refuses the file.
const V3Format v3Formats[] = {
    {v3(0x61726762, 0x08080808), &PVRTableFormats[0]}, {v3(0x61626772, 0x08080808), &PVRTableFormats[1]},
    {v3(0x61626772, 0x04040404), &PVRTableFormats[2]}, {v3(0x61626772, 0x01050505), &PVRTableFormats[3]},
    {v3(0x00626772, 0x00050605), &PVRTableFormats[4]}, {v3(0x00626772, 0x00080808), &PVRTableFormats[5]},
    {v3(0x00000061, 0x00000008), &PVRTableFormats[6]}, {v3(0x0000006C, 0x00000008), &PVRTableFormats[7]},
    {v3(0x0000616C, 0x00000808), &PVRTableFormats[8]}, {v3(0, 0), &PVRTableFormats[9]},
    {v3(1, 0), &PVRTableFormats[10]}, {v3(2, 0), &PVRTableFormats[11]},
    {v3(3, 0), &PVRTableFormats[12]},
};

constexpr uint32_t kPVRv2Tag = 0x21525650;      // "PVR!"
constexpr uint32_t kPVRv3Version = 0x03525650;  // "PVR" 3
constexpr unsigned kHeaderLength = 52;

// Assembles the value byte by byte, so header fields read the same on any host byte order.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Zero does not count, so a zero-sized version 2 texture is refused when NPOT is unsupported.
bool isPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

bool hasSuffix(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

QNTexturePVR* QNTexturePVR::pvrTextureWithContentsOfFile(const std::string& path) {
    auto* t = new QNTexturePVR();
    return autoreleasedIf(t, t->initWithContentsOfFile(path));
}

QNTexturePVR* QNTexturePVR::pvrTextureWithContentsOfURL(const std::string& url) {
    auto* t = new QNTexturePVR();
    return autoreleasedIf(t, t->initWithContentsOfURL(url));
}

// With _retainName set, the GL texture outlives this object.
QNTexturePVR::~QNTexturePVR() {
    if (_name && !_retainName) qntexture_gl::deleteTexture(_name);
}

// Clears every parsed field before a new parse; _name is kept so createGLTexture can delete the
// old texture when it makes a new one.
void QNTexturePVR::reset() {
    memset(_mipmaps, 0, sizeof(_mipmaps));
    _numberOfMipmaps = 0;
    _width = _height = 0;
    _hasAlpha = _hasPremultipliedAlpha = _forcePremultipliedAlpha = _retainName = false;
    _format = kQNTexture2DPixelFormat_RGBA8888;
    _pixelFormatInfo = nullptr;
}

bool QNTexturePVR::initWithContentsOfURL(const std::string& url) {
    static const char kScheme[] = "file://";
    if (url.compare(0, sizeof(kScheme) - 1, kScheme) != 0) return false;
    return initWithContentsOfFile(url.substr(sizeof(kScheme) - 1));
}

namespace {
bool withinPictureBudget(uint64_t width, uint64_t height) {
    // Multiplied in 64 bits so two 32-bit sizes cannot wrap: 70000 x 70000 gives 4.9e9, which is
    // compared as is.
    return width * height <= platform::kMaxDecodedImagePixels;
}
}  // namespace

bool QNTexturePVR::initWithContentsOfFile(const std::string& path) {
    std::string lower = path;
    // Lowercased only for the suffix test; the original path is what gets opened, so "A.PVR.GZ" is
    // inflated as gzip.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    unsigned char* data = nullptr;
    long len;
    // Each reader gets kQNPVRFileMaxSize as its cap. A negative length is failure, and it returns
    // before reset, so the object keeps its earlier state.
    if (hasSuffix(lower, ".qnz")) len = readQNZFile(path.c_str(), &data, kQNPVRFileMaxSize);
    else if (hasSuffix(lower, ".gz")) len = readGZipFile(path.c_str(), &data, kQNPVRFileMaxSize);
    else len = readWholeFile(path.c_str(), &data, kQNPVRFileMaxSize);
    if (len < 0) return false;

    reset();
    bool ok = false;
    // The parsers take an unsigned length, so larger buffers are refused rather than truncated.
    if (len <= long(UINT32_MAX)) {
        // Version 2 is tried first; its tag sits at offset 44, so a version 3 file normally fails
        // there and falls to the second parser. The upload runs only after a successful parse,
        // while the level table still points into data.
        ok = unpackPVRv2Data(data, unsigned(len)) || unpackPVRv3Data(data, unsigned(len));
        if (ok) ok = createGLTexture();
    }
    free(data);
    // The level table pointed into the freed bytes.
    memset(_mipmaps, 0, sizeof(_mipmaps));
    return ok;
}

// Works in two modes. With countFromData (version 2), levels are cut until the bytes run out, so
// trailing bytes too few for a whole level fail the load. Otherwise (version 3), exactly `levels`
// levels must fit. Each level halves both sizes, rounding down but never below 1.
bool QNTexturePVR::readLevels(const unsigned char* first, uint64_t available, unsigned levels, bool countFromData) {
    uint64_t width = _width, height = _height;
    uint64_t offset = 0;
    unsigned i = 0;
    const auto* info = _pixelFormatInfo;
    while (countFromData ? offset < available : i < levels) {
        // The table holds 16 levels; a file that claims more is refused.
        if (i >= QNPVRMIPMAP_MAX) return false;
        // Uncompressed formats count single pixels as blocks; PVRTC counts 4 x 4 pixel blocks
        // (4bpp) or 8 x 4 pixel blocks (2bpp).
        uint64_t blockSize = 1, widthBlocks = width, heightBlocks = height;
        if (info == kBGRA8888) {
            if (!qntexture_gl::supportsBGRA8888()) return false;
        } else if (info->qnPixelFormat == kQNTexture2DPixelFormat_PVRTC4) {
            blockSize = 4 * 4;
            widthBlocks = width / 4;
            heightBlocks = height / 4;
        } else if (info->qnPixelFormat == kQNTexture2DPixelFormat_PVRTC2) {
            blockSize = 8 * 4;
            widthBlocks = width / 8;
            heightBlocks = height / 4;
        }
        // PVRTC stores at least 2 x 2 blocks; uncompressed levels are as small as they are.
        if (info->compressed) {
            widthBlocks = std::max<uint64_t>(widthBlocks, 2);
            heightBlocks = std::max<uint64_t>(heightBlocks, 2);
        }
        // Block count times bytes per block. PVRTC4 at 256 x 256 gives 64 x 64 blocks of 16*4/8 =
        // 8 bytes, or 32768 bytes; at 4 x 4 the 1 x 1 blocks are raised to 2 x 2, giving 32 bytes.
        // RGB565 at 3 x 5 gives 3*5*2 = 30 bytes.
        uint64_t size = widthBlocks * heightBlocks * ((blockSize * info->bpp) / 8);
        // A level must lie wholly inside the data: GL reads the full level size.
        if (size == 0 || size > available - offset) return false;
        // Each accepted size fits what was left, so offset never passes available and the
        // subtraction above cannot wrap. The length fits unsigned because available came from an
        // unsigned length.
        _mipmaps[i].address = first + offset;
        _mipmaps[i].len = unsigned(size);
        offset += size;
        ++i;
        width = std::max<uint64_t>(width >> 1, 1);
        height = std::max<uint64_t>(height >> 1, 1);
    }
    _numberOfMipmaps = i;
    return true;
}

bool QNTexturePVR::unpackPVRv2Data(const unsigned char* data, unsigned len) {
    if (!data || len < kHeaderLength) return false;
    // Only the tag decides the version; all other header fields sit at fixed offsets.
    if (le32(data + 44) != kPVRv2Tag) return false;
    uint32_t height = le32(data + 4), width = le32(data + 8);
    uint32_t flags = le32(data + 16), dataLength = le32(data + 20), alphaMask = le32(data + 40);
    if (!qntexture_gl::supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) return false;
    if (!withinPictureBudget(width, height)) return false;

    uint32_t code = flags & 0xFF;
    const _qnPVRTexturePixelFormatInfo* info = nullptr;
    for (const auto& f : v2Formats) {
        if (f.code == code) {
            info = f.info;
            break;
        }
    }
    if (!info) return false;
    _pixelFormatInfo = info;
    _numberOfMipmaps = 0;
    _width = width;
    _height = height;
    // Alpha comes from the header's alpha mask, not from the format row.
    _hasAlpha = alphaMask != 0;
    _format = info->qnPixelFormat;
    // A header with no data succeeds with no levels; createGLTexture then makes no texture and
    // still returns true.
    if (dataLength == 0) return true;
    // len is at least kHeaderLength here, so the subtraction cannot wrap.
    if (dataLength > len - kHeaderLength) return false;
    return readLevels(data + kHeaderLength, dataLength, 0, true);
}

bool QNTexturePVR::unpackPVRv3Data(const unsigned char* data, unsigned len) {
    if (!data || len < kHeaderLength) return false;
    if (le32(data) != kPVRv3Version) return false;
    uint32_t flags = le32(data + 4);
    uint64_t format = v3(le32(data + 8), le32(data + 12));
    const _qnPVRTexturePixelFormatInfo* info = nullptr;
    for (const auto& f : v3Formats) {
        if (f.code == format) {
            info = f.info;
            break;
        }
    }
    if (!info) return false;
    _pixelFormatInfo = info;
    _format = info->qnPixelFormat;
    _hasAlpha = info->alpha;
    // Version 3 files always set the force flag; whether the data is premultiplied comes from bit
    // 0x2 of the flags word.
    _forcePremultipliedAlpha = true;
    _hasPremultipliedAlpha = (flags & 0x2) != 0;
    _height = le32(data + 24);
    _width = le32(data + 28);
    if (!withinPictureBudget(_width, _height)) return false;
    uint32_t count = le32(data + 44), metadataLength = le32(data + 48);
    // Provisional; readLevels replaces it with the number of levels it fills.
    _numberOfMipmaps = count;
    if (count == 0) return true;
    if (count > QNPVRMIPMAP_MAX) return false;
    // Computed in 64 bits so a huge metadata length cannot wrap below len; the levels start right
    // after the header and metadata.
    uint64_t start = uint64_t(kHeaderLength) + metadataLength;
    if (start > len) return false;
    return readLevels(data + start, len - start, count, false);
}

// Uploads the recorded levels into a new texture, replacing any earlier _name. It returns false on
// the first level GL rejects, or when PVRTC data meets a GPU without PVRTC support.
bool QNTexturePVR::createGLTexture() {
    if (_numberOfMipmaps > 0) {
        if (_name) qntexture_gl::deleteTexture(_name);
        // Level rows are tightly packed in the file, so odd-sized rows such as RGB888 at 3 pixels
        // (9 bytes) need byte alignment.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glGenTextures(1, &_name);
        qntexture_gl::bindTexture(_name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        _numberOfMipmaps == 1 ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    GLenum err = glGetError();
    // Errors from the setup are only logged; upload errors below fail the call.
    if (err) QNLog("OpenGL error 0x%04X in %s %d", err, "-[QNTexturePVR createGLTexture]", 526);
    if (_numberOfMipmaps == 0) return true;

    const auto* info = _pixelFormatInfo;
    GLsizei width = GLsizei(_width), height = GLsizei(_height);
    for (unsigned i = 0; i < _numberOfMipmaps; ++i) {
        if (info->compressed) {
            if (!qntexture_gl::supportsPVRTC()) return false;
            glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), info->internalFormat, width, height, 0,
                                   GLsizei(_mipmaps[i].len), _mipmaps[i].address);
        } else {
            glTexImage2D(GL_TEXTURE_2D, GLint(i), GLint(info->internalFormat), width, height, 0, info->format,
                         info->type, _mipmaps[i].address);
        }
        if (glGetError() != GL_NO_ERROR) return false;
        // Sizes halve exactly as in readLevels, so each upload matches the bytes recorded for its
        // level.
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }
    return true;
}

// ---- configuration and state cache ----

namespace qntexture_gl {
// Each of these forwards to the shared configuration object.
int maxTextureSize() { return QNConfiguration::sharedConfiguration()->maxTextureSize(); }
bool supportsNPOT() { return QNConfiguration::sharedConfiguration()->supportsNPOT(); }
bool supportsPVRTC() { return QNConfiguration::sharedConfiguration()->supportsPVRTC(); }
bool supportsBGRA8888() { return QNConfiguration::sharedConfiguration()->supportsBGRA8888(); }
unsigned OSVersion() { return QNConfiguration::sharedConfiguration()->OSVersion(); }
}  // namespace qntexture_gl

// The state cache mirrors the main context only; the texture cache's loading thread uploads on its
// own context and must neither read nor change that mirror.
namespace qntexture_gl {
void bindTexture(GLuint name) {
    if (platform::MainThreadQueue::isMainThread()) {
        glCacheBindTexture(name);
    } else {
        // Unit 0 is selected explicitly because nothing tracks this context's active unit.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
    }
}
void deleteTexture(GLuint name) {
    if (platform::MainThreadQueue::isMainThread()) glCacheDeleteTexture(name);
    else glDeleteTextures(1, &name);
}
}  // namespace qntexture_gl
