/*
 * Creates OpenGL 2D textures from raw pixels, decoded images, rendered text or PVR files, and
 * draws them as textured quads. initWithData is the shared upload step. initWithCGImage picks a
 * storage format, pads the size, premultiplies and packs the pixels before calling it.
 * initWithString renders text coverage into an AI88 buffer and uploads that through initWithData.
 * Two process-wide globals, the default alpha format and the PVR premultiplied flag, are read
 * during creation. The shader program is chosen lazily on first draw unless one was set.
 */
#include "engine/textures/QNTexture2D.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTexturePVR.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"
#include "platform/image/Image.h"
#include "platform/text/Font.h"

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/base/QNDirector.h"


// initWithCGImage uses this for images with alpha, and it also decides between RGBA8888 and RGB565
// for images without alpha.
QNTexture2DPixelFormat textureDefaultAlphaFormat = kQNTexture2DPixelFormat_Default;
// Used by initWithPVRFile only when the file does not force its own premultiplied setting.
bool pvrPremultipliedAlpha = false;

namespace {

// Smears the highest set bit of x-1 into every lower bit, then adds one. 100 gives 99, then 127,
// then 128. An exact power such as 64 stays 64, and 0 wraps around to 0.
unsigned nextPowerOfTwo(unsigned x) {
    x = x - 1;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

// Bytes one pixel takes in memory at upload (RGB888 counts 32 bits in the table but stores 3 bytes).
unsigned memoryBitsPerPixel(QNTexture2DPixelFormat format) {
    // So a 3-pixel RGB888 row counts 9 bytes, not the 12 the table would give.
    return format == kQNTexture2DPixelFormat_RGB888 ? 24 : QNTexture2D::bitsPerPixelForFormat(format);
}

}  // namespace

QNTexture2D::QNTexture2D() = default;

QNTexture2D::~QNTexture2D() {
    // A name of 0 means no GL texture was ever created or taken over.
    if (_name) qntexture_gl::deleteTexture(_name);
}

void QNTexture2D::setShaderProgram(QNGLProgram* program) {
    _shaderProgram = program;
    _shaderProgramChosen = true;
}

QNGLProgram* QNTexture2D::shaderProgram() const {
    // If the cache has no program yet, the choice stays open and is tried again on the next call.
    if (!_shaderProgramChosen) {
        _shaderProgram = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTexture);
        _shaderProgramChosen = _shaderProgram != nullptr;
    }
    return _shaderProgram;
}

void QNTexture2D::setDefaultAlphaPixelFormat(QNTexture2DPixelFormat format) { textureDefaultAlphaFormat = format; }
QNTexture2DPixelFormat QNTexture2D::defaultAlphaPixelFormat() { return textureDefaultAlphaFormat; }
void QNTexture2D::PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied) {
    pvrPremultipliedAlpha = haveAlphaPremultiplied;
}

unsigned QNTexture2D::bitsPerPixelForFormat(QNTexture2DPixelFormat format) {
    switch (format) {
        case kQNTexture2DPixelFormat_RGBA8888: return 32;
        case kQNTexture2DPixelFormat_RGB888: return 32;
        case kQNTexture2DPixelFormat_RGB565: return 16;
        case kQNTexture2DPixelFormat_A8: return 8;
        case kQNTexture2DPixelFormat_I8: return 8;
        case kQNTexture2DPixelFormat_AI88: return 16;
        case kQNTexture2DPixelFormat_RGBA4444: return 16;
        case kQNTexture2DPixelFormat_RGB5A1: return 16;
        case kQNTexture2DPixelFormat_PVRTC4: return 4;
        case kQNTexture2DPixelFormat_PVRTC2: return 2;
    }
    // Values outside the switch give 0xFFFFFFFF, and initWithCGImage checks for that before
    // padding.
    return 0xFFFFFFFF;
}

std::string QNTexture2D::stringForFormat() const {
    static const char* const names[] = {"RGBA8888", "RGB888", "RGB565",   "A8",     "I8",
                                        "AI88",     "RGBA4444", "RGB5A1", "PVRTC4", "PVRTC2"};
    unsigned f = unsigned(_format);
    // The format's numeric value indexes the table; 10 and above give an empty string.
    return f < 10 ? names[f] : "";
}

std::string QNTexture2D::description() const {
    char buf[256];
    snprintf(buf, sizeof buf, "<%s = %p | Name = %i | Dimensions = %lux%lu | Pixel format = %s | Coordinates = (%.2f, %.2f)>",
             className().c_str(), static_cast<const void*>(this), int(_name), (unsigned long)_width,
             (unsigned long)_height, stringForFormat().c_str(), _maxS, _maxT);
    return buf;
}

CGSize QNTexture2D::contentSize() const {
    // Pixel size divided by globalContentScale, so at scale 2 a 200-pixel-wide image is 100 wide.
    return CGSizeMake(_size.width / globalContentScale, _size.height / globalContentScale);
}

void QNTexture2D::releaseData(void* data) { free(data); }
void* QNTexture2D::keepData(void* data, unsigned) { return data; }

bool QNTexture2D::initWithData(const void* data, QNTexture2DPixelFormat pixelFormat, unsigned pixelsWide,
                               unsigned pixelsHigh, CGSize contentSize) {
    GLenum format, type;
    switch (pixelFormat) {
        case kQNTexture2DPixelFormat_RGBA8888: format = GL_RGBA; type = GL_UNSIGNED_BYTE; break;
        case kQNTexture2DPixelFormat_RGB888: format = GL_RGB; type = GL_UNSIGNED_BYTE; break;
        case kQNTexture2DPixelFormat_RGB565: format = GL_RGB; type = GL_UNSIGNED_SHORT_5_6_5; break;
        case kQNTexture2DPixelFormat_A8: format = GL_ALPHA; type = GL_UNSIGNED_BYTE; break;
        case kQNTexture2DPixelFormat_AI88: format = GL_LUMINANCE_ALPHA; type = GL_UNSIGNED_BYTE; break;
        case kQNTexture2DPixelFormat_RGBA4444: format = GL_RGBA; type = GL_UNSIGNED_SHORT_4_4_4_4; break;
        case kQNTexture2DPixelFormat_RGB5A1: format = GL_RGBA; type = GL_UNSIGNED_SHORT_5_5_5_1; break;
        // I8, the PVRTC formats and any other value cannot be uploaded here and throw.
        default: throw QNInternalInconsistency("");
    }
    // Rows are read in whole words only when they really are whole words long.
    uint64_t rowBytes = uint64_t(pixelsWide) * memoryBitsPerPixel(pixelFormat) / 8;
    // With RGBA8888 any width gives word-aligned rows. A 3-pixel RGB888 row is 9 bytes, so
    // alignment 1 is used, while a 4-pixel row of 12 bytes uses 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, rowBytes % 4 == 0 ? 4 : 1);

    glGenTextures(1, &_name);
    qntexture_gl::bindTexture(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The internal format is the same as the client format, as GL ES requires.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(pixelsWide), GLsizei(pixelsHigh), 0, format, type, data);

    _size = contentSize;
    _width = pixelsWide;
    _height = pixelsHigh;
    _format = pixelFormat;
    // The texture coordinates that reach the image's edge: a 100-pixel image in a 128-wide texture
    // gives 0.78125. A zero size gives 0 rather than dividing by zero.
    _maxS = pixelsWide ? contentSize.width / float(pixelsWide) : 0.0f;
    _maxT = pixelsHigh ? contentSize.height / float(pixelsHigh) : 0.0f;
    // Reset here for every caller; initWithCGImage sets the real value after this returns.
    _hasPremultipliedAlpha = false;
    _hasMipmaps = false;
    // Only the two formats with no alpha channel are opaque by format; initWithCGImage can set
    // opaque for others.
    _opaque = pixelFormat == kQNTexture2DPixelFormat_RGB888 || pixelFormat == kQNTexture2DPixelFormat_RGB565;
    _resolutionType = 0;
    // Clearing the choice makes shaderProgram() pick the default again on the next draw.
    _shaderProgram = nullptr;
    _shaderProgramChosen = false;
    return true;
}

bool QNTexture2D::initWithCGImage(const CGImage* image, int resolutionType) {
    if (!image) return false;
    CGImageAlphaInfo info = image->alphaInfo();
    bool hasAlpha = info == kCGImageAlphaPremultipliedLast || info == kCGImageAlphaPremultipliedFirst ||
                    info == kCGImageAlphaLast || info == kCGImageAlphaFirst;
    unsigned osVersion = qntexture_gl::OSVersion();
    // Where the top byte of OSVersion is 4, a skip-last image is handled as if it had alpha.
    if ((osVersion >> 24) == 4 && info == kCGImageAlphaNoneSkipLast) hasAlpha = true;

    QNTexture2DPixelFormat pixelFormat;
    CGImageAlphaInfo drawInfo;
    // An image with no colour space is treated as alpha only and stored as A8.
    if (image->hasColorSpace()) {
        if (hasAlpha) {
            pixelFormat = textureDefaultAlphaFormat;
            drawInfo = kCGImageAlphaPremultipliedLast;
        } else {
            // Without alpha, a default of RGBA8888 is kept; any other default becomes RGB565.
            pixelFormat = textureDefaultAlphaFormat == kQNTexture2DPixelFormat_RGBA8888 ? kQNTexture2DPixelFormat_RGBA8888
                                                                                        : kQNTexture2DPixelFormat_RGB565;
            drawInfo = kCGImageAlphaNoneSkipLast;
        }
    } else {
        pixelFormat = kQNTexture2DPixelFormat_A8;
        drawInfo = info;
    }

    unsigned imageW = unsigned(image->width()), imageH = unsigned(image->height());
    unsigned width = imageW, height = imageH;
    if (!qntexture_gl::supportsNPOT()) {
        // Without NPOT support both sides are padded up, for example from 100x60 to 128x64.
        width = nextPowerOfTwo(width);
        height = nextPowerOfTwo(height);
    }
    if (osVersion >= 0x05000000) {
        unsigned bpp = bitsPerPixelForFormat(pixelFormat);
        unsigned bytesPerPixel = bpp / 8;
        if (bytesPerPixel > 0 && bpp != 0xFFFFFFFF) {
            unsigned bytesPerRow = width * bpp / 8;
            // Widens rows to a multiple of 4 bytes. With RGB565 a width of 5 gives 10 bytes, so
            // one pixel is added, making 12. With A8 a width of 5 gets 3 more pixels. PVRTC
            // formats have 0 whole bytes per pixel and are skipped.
            if (bytesPerRow % 4) width += (4 - bytesPerRow % 4) / bytesPerPixel;
        }
    }
    int maxSize = qntexture_gl::maxTextureSize();
    // Checked after padding, so an image that fits only before padding is refused.
    if (maxSize <= 0 || width > unsigned(maxSize) || height > unsigned(maxSize)) return false;

    // The bitmap context: RGBA bytes for the colour formats, one byte of alpha for A8.
    size_t contextBpp;
    switch (pixelFormat) {
        case kQNTexture2DPixelFormat_RGBA8888:
        case kQNTexture2DPixelFormat_RGB888:
        case kQNTexture2DPixelFormat_RGB565:
        case kQNTexture2DPixelFormat_RGBA4444:
        case kQNTexture2DPixelFormat_RGB5A1:
            contextBpp = 4;
            break;
        case kQNTexture2DPixelFormat_A8:
            contextBpp = 1;
            // The A8 path keeps only coverage, whatever the source's alpha info was.
            drawInfo = kCGImageAlphaOnly;
            break;
        default:
            throw QNInternalInconsistency("Invalid pixel format");
    }
    // The image sits at the top left of the storage; row 0 is the image's top row. An image that
    // already has the storage's layout (premultiplied RGBA, no padding) goes up as it is: copying
    // it would only repeat it, and fresh memory is a large part of a sheet's loading time.
    const uint8_t* src = image->pixels().data();
    size_t srcBpp = image->bytesPerPixel();
    // Only RGBA8888 with premultiplied-last 4-byte pixels, no padding and enough source bytes can
    // skip the copy. The conversions below then never run, since they need another format.
    const bool asItIs = pixelFormat == kQNTexture2DPixelFormat_RGBA8888 && srcBpp == 4 &&
                        info == kCGImageAlphaPremultipliedLast && width == imageW && height == imageH &&
                        image->pixels().size() >= size_t(width) * height * 4;
    // Zero-filled, so padding texels to the right and below the image are transparent black.
    std::vector<uint8_t> context(asItIs ? 0 : size_t(width) * height * contextBpp, 0);
    const unsigned copiedRows = asItIs ? 0 : imageH;
    bool srcPremultiplied = info == kCGImageAlphaPremultipliedLast || info == kCGImageAlphaPremultipliedFirst;
    bool srcHasAlpha = hasAlpha && image->hasColorSpace() && info != kCGImageAlphaNoneSkipLast;
    for (unsigned y = 0; y < copiedRows; ++y) {
        for (unsigned x = 0; x < imageW; ++x) {
            // Source rows are imageW pixels of srcBpp bytes; destination rows are the padded width
            // of contextBpp bytes.
            const uint8_t* s = src + (size_t(y) * imageW + x) * srcBpp;
            uint8_t* d = context.data() + (size_t(y) * width + x) * contextBpp;
            // One-byte sources are their own alpha. Sources without usable alpha count as fully
            // opaque (255).
            uint8_t a = srcBpp == 1 ? s[0] : (srcHasAlpha ? s[3] : 255);
            if (contextBpp == 1) {
                d[0] = a;
            } else if (drawInfo == kCGImageAlphaNoneSkipLast) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            } else if (srcPremultiplied || a == 255) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = a;
            } else {
                d[0] = platform::premultiply(s[0], a);
                d[1] = platform::premultiply(s[1], a);
                d[2] = platform::premultiply(s[2], a);
                d[3] = a;
            }
        }
    }

    // Convert to the storage format; no dithering, high bits kept.
    std::vector<uint8_t> converted;
    const void* upload = asItIs ? static_cast<const void*>(src) : context.data();
    size_t pixels = size_t(width) * height;
    // Packs a context pixel with R in the low byte and A in the top byte; the shifts below read it
    // in this layout.
    auto word = [&](size_t i) {
        const uint8_t* p = context.data() + i * 4;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    };
    if (pixelFormat == kQNTexture2DPixelFormat_RGB888) {
        converted.resize(pixels * 3);
        // Drops the fourth byte of each pixel, giving 3 packed bytes per pixel.
        for (size_t i = 0; i < pixels; ++i) memcpy(&converted[i * 3], &context[i * 4], 3);
        upload = converted.data();
    } else if (pixelFormat == kQNTexture2DPixelFormat_RGB565 || pixelFormat == kQNTexture2DPixelFormat_RGBA4444 ||
               pixelFormat == kQNTexture2DPixelFormat_RGB5A1) {
        converted.resize(pixels * 2);
        auto* out = reinterpret_cast<uint16_t*>(converted.data());
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t e = word(i);
            uint16_t v;
            if (pixelFormat == kQNTexture2DPixelFormat_RGB565) {
                // Keeps the top 5, 6 and 5 bits of R, G and B; pure red (255,0,0) becomes 0xF800.
                v = uint16_t(((e << 8) & 0xF800) | ((e >> 5) & 0x07E0) | ((e >> 19) & 0x001F));
            } else if (pixelFormat == kQNTexture2DPixelFormat_RGBA4444) {
                // The top 4 bits of each channel, with R in the high nibble and A in the low one.
                v = uint16_t(((e << 8) & 0xF000) | ((e >> 4) & 0x0F00) | ((e >> 16) & 0x00F0) | (e >> 28));
            } else {
                // Alpha is one bit. A value of 128 or more keeps the top 5 bits of each colour
                // with the bit set; anything below becomes a fully transparent 0.
                v = (e >> 24) >= 128
                        ? uint16_t(((e << 8) & 0xF800) | ((e >> 5) & 0x07C0) | ((e >> 18) & 0x003E) | 1)
                        : uint16_t(0);
            }
            out[i] = v;
        }
        upload = converted.data();
    }

    // Stores the padded size as the texture size and the image size as the content size, which
    // sets _maxS and _maxT below 1 when padded.
    initWithData(upload, pixelFormat, width, height, CGSizeMake(float(imageW), float(imageH)));
    // Overrides the false set by initWithData: skip-last storage is not premultiplied, the alpha
    // formats are, and A8 takes the source's alpha info.
    _hasPremultipliedAlpha = drawInfo == kCGImageAlphaPremultipliedLast || drawInfo == kCGImageAlphaPremultipliedFirst;
    // Padding texels are transparent; an image without alpha that fills its texture is opaque throughout.
    if (drawInfo == kCGImageAlphaNoneSkipLast && width == imageW && height == imageH) _opaque = true;
    _resolutionType = resolutionType;
    return true;
}

namespace {
// An empty label says why once; a label asking again for the same text and box every frame is not
// named again.
void reportTooLargeLabel(const std::string& text, CGSize dimensions, int maxSize) {
    // Shared by every caller and thread, so the lock guards the remembered text and box.
    static std::mutex lock;
    static std::string lastText;
    static CGSize lastDimensions{};
    {
        std::lock_guard guard(lock);
        // Only the last request is remembered: two oversized labels that alternate are each
        // reported every time.
        if (text == lastText && dimensions.width == lastDimensions.width && dimensions.height == lastDimensions.height)
            return;
        lastText = text;
        lastDimensions = dimensions;
    }
    // Outside text is shown only in part, cut at a character's start.
    const size_t shown = platform::utf8PrefixLength(text, 40);
    QNLog("quarnel: QNTexture2D: the label \"%s%s\" needs %.0f x %.0f pixels, above the largest texture (%d): it is "
          "drawn empty",
          text.substr(0, shown).c_str(), shown < text.size() ? "..." : "", double(dimensions.width),
          double(dimensions.height), maxSize);
}
}  // namespace

bool QNTexture2D::initWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                                 QNVerticalTextAlignment vAlignment, QNLineBreakMode lineBreakMode,
                                 const platform::Font* font) {
    if (!font) return false;
    // The box size may come from outside data: never allocate past what GL could hold.
    int maxSize = qntexture_gl::maxTextureSize();
    if (maxSize <= 0) return false;
    // Negative sizes become 0, and so does NaN, since every comparison with NaN is false.
    float boxW = dimensions.width > 0 ? dimensions.width : 0, boxH = dimensions.height > 0 ? dimensions.height : 0;
    // Compared as floats before any cast, so a huge or infinite box never reaches the unsigned
    // conversion.
    bool fits = boxW <= float(maxSize) && boxH <= float(maxSize);
    unsigned POTWide = fits ? nextPowerOfTwo(unsigned(boxW)) : 0;
    unsigned POTHigh = fits ? nextPowerOfTwo(unsigned(boxH)) : 0;
    // A box that fits can still round up past the limit: with a limit of 2000, a width of 1500
    // needs 2048 and is refused.
    if (!fits || POTWide > unsigned(maxSize) || POTHigh > unsigned(maxSize)) {
        reportTooLargeLabel(string, dimensions, maxSize);
        return false;
    }
    // Two bytes per pixel for the AI88 result. The renderer fills only the first half, one
    // coverage byte per pixel.
    std::vector<uint8_t> data(size_t(POTWide) * POTHigh * 2, 0);

    CGRect drawArea;
    if (vAlignment == kQNVerticalTextAlignmentTop) {
        // Top alignment draws into the whole box; the other modes measure the text first and place
        // a rectangle of its height.
        drawArea = CGRectMake(0, 0, dimensions.width, dimensions.height);
    } else {
        CGSize drawSize = platform::sizeWithFont(string, *font, dimensions, lineBreakMode);
        if (vAlignment == kQNVerticalTextAlignmentBottom)
            drawArea = CGRectMake(0, dimensions.height - drawSize.height, dimensions.width, drawSize.height);
        else
            drawArea = CGRectMake(0, (dimensions.height - drawSize.height) * 0.5f, dimensions.width, drawSize.height);
    }
    platform::drawTextInRect(string, *font, drawArea, lineBreakMode, hAlignment, data.data(), int(POTWide),
                             int(POTWide), int(POTHigh));

    // Coverage v becomes the pair (luminance 0xFF, alpha v), expanded in place from the end.
    for (size_t i = size_t(POTWide) * POTHigh; i-- > 0;) {
        uint8_t v = data[i];
        data[i * 2] = 0xFF;
        data[i * 2 + 1] = v;
    }
    // The texture is the power-of-two size, and the content size is the requested box.
    return initWithData(data.data(), kQNTexture2DPixelFormat_AI88, POTWide, POTHigh, dimensions);
}

bool QNTexture2D::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                                 CGSize dimensions, QNTextAlignment hAlignment, QNVerticalTextAlignment vAlignment,
                                 QNLineBreakMode lineBreakMode) {
    auto font = platform::fontWithName(fontName, fontSize);
    if (!font) return false;
    return initWithString(string, dimensions, hAlignment, vAlignment, lineBreakMode, font.get());
}

bool QNTexture2D::initWithString(const std::string& string, const std::string& fontName, float fontSize) {
    auto font = platform::fontWithName(fontName, fontSize);
    if (!font) return false;
    CGSize dim = platform::sizeWithFont(string, *font, CGSizeMake(FLT_MAX, FLT_MAX), kQNLineBreakModeWordWrap);
    // Empty text measures as zero, which is raised to a 1x1 box so a texture can still be made.
    if (dim.width == 0) dim.width = 1;
    if (dim.height == 0) dim.height = 1;
    return initWithString(string, dim, kQNTextAlignmentCenter, kQNVerticalTextAlignmentTop, kQNLineBreakModeWordWrap,
                          font.get());
}

bool QNTexture2D::initWithPVRFile(const std::string& file) {
    int resolutionType = 0;
    // The path lookup also reports the resolution type kept with the texture.
    std::string fullpath = QNFileUtils::sharedFileUtils()->fullPathForFilename(file, &resolutionType);
    if (fullpath.empty()) return false;
    auto* pvr = new QNTexturePVR();
    if (!pvr->initWithContentsOfFile(fullpath)) {
        // On failure the PVR object is released at once and this texture is left as it was.
        pvr->release();
        return false;
    }
    // setRetainName(true) is set before the release below, and the PVR's GL name then becomes this
    // texture's.
    pvr->setRetainName(true);
    _name = pvr->name();
    // PVR textures are stored at their own size, so the full texture range is used.
    _maxS = 1.0f;
    _maxT = 1.0f;
    _width = pvr->width();
    _height = pvr->height();
    _size = CGSizeMake(float(_width), float(_height));
    _format = pvr->format();
    // The file's own flag is used only when the PVR forces it; otherwise the global set by
    // PVRImagesHavePremultipliedAlpha applies.
    _hasPremultipliedAlpha = pvr->forcePremultipliedAlpha() ? pvr->hasPremultipliedAlpha() : pvrPremultipliedAlpha;
    _hasMipmaps = pvr->numberOfMipmaps() > 1;
    pvr->release();
    _resolutionType = resolutionType;
    return true;
}

void QNTexture2D::setTexParameters(const _qnTexParams* texParams) {
    // A null pointer changes nothing and does not bind the texture.
    if (!texParams) return;
    qntexture_gl::bindTexture(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(texParams->minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(texParams->magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(texParams->wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(texParams->wrapT));
}

void QNTexture2D::setAntiAliasTexParameters() {
    qntexture_gl::bindTexture(_name);
    // The mipmapped filter is used only once _hasMipmaps is set, so generateMipmap must come
    // first. generateMipmap itself leaves the filter unchanged.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void QNTexture2D::setAliasTexParameters() {
    qntexture_gl::bindTexture(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void QNTexture2D::generateMipmap() {
    qntexture_gl::bindTexture(_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    _hasMipmaps = true;
}

void QNTexture2D::drawAtPoint(CGPoint point) {
    // _maxS * _width is the content width in pixels, so the quad has the image's size, not the
    // padded texture's.
    GLfloat width = _maxS * float(_width), height = _maxT * float(_height);
    const GLfloat vertices[8] = {point.x, point.y, point.x + width, point.y,
                                 point.x, point.y + height, point.x + width, point.y + height};
    // The vertices run bottom-left, bottom-right, top-left, top-right. The bottom ones take t =
    // _maxT and the top ones t = 0, so image row 0 is drawn at the top.
    const GLfloat coordinates[8] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    drawQuad(vertices, coordinates);
}

void QNTexture2D::drawInRect(CGRect rect) {
    const GLfloat vertices[8] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width, rect.origin.y,
                                 rect.origin.x, rect.origin.y + rect.size.height,
                                 rect.origin.x + rect.size.width, rect.origin.y + rect.size.height};
    const GLfloat coordinates[8] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    drawQuad(vertices, coordinates);
}

void QNTexture2D::drawQuad(const GLfloat vertices[8], const GLfloat coordinates[8]) {
    QNGLProgram* program = shaderProgram();
    // With no program available, nothing is drawn and no draw call is counted.
    if (!program) return;
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position | kQNVertexAttribFlag_TexCoords);
    program->use();
    program->setUniformsForBuiltins();
    qntexture_gl::bindTexture(_name);
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Counts only quads actually drawn.
    drawCallsThisFrame++;
}
