/*
 * A node that owns an offscreen target: a texture, plus an optional depth/stencil renderbuffer, on
 * its own framebuffer, shown through a child sprite. Drawing into it is bracketed by begin() and
 * end(), which save and restore the projection and modelview matrices, the viewport and the
 * framebuffer binding, so each begin() needs its end(). When _autoDraw is true, draw() renders the
 * other children into the texture on each visit. newCGImage reads the pixels back, and saveToFile
 * writes them as JPEG or PNG to the path platform::documentPath gives for the name.
 */
#include "engine/gl/QNRenderTexture.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/gl/QNConfiguration.h"
#include "engine/base/QNDirector.h"
#include "engine/grids/QNGrid.h"
#include "engine/sprites/QNSprite.h"
#include "engine/support/QNUtils.h"
#include "engine/support/matrixStack.h"
#include "platform/display/GLContext.h"
#include "platform/display/Screenshot.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/image/Image.h"

#ifndef GL_DEPTH24_STENCIL8_OES
#define GL_DEPTH24_STENCIL8_OES 0x88F0
#endif

QNRenderTexture* QNRenderTexture::renderTextureWithWidth(int w, int h, QNTexture2DPixelFormat format,
                                                         GLuint depthStencilFormat) {
    auto* rt = new QNRenderTexture();
    return autoreleasedIf(rt, rt->initWithWidth(w, h, format, depthStencilFormat));
}

QNRenderTexture* QNRenderTexture::renderTextureWithWidth(int w, int h, QNTexture2DPixelFormat format) {
    return renderTextureWithWidth(w, h, format, 0);
}

QNRenderTexture* QNRenderTexture::renderTextureWithWidth(int w, int h) {
    return renderTextureWithWidth(w, h, kQNTexture2DPixelFormat_RGBA8888, 0);
}

bool QNRenderTexture::initWithWidth(int w, int h) { return initWithWidth(w, h, kQNTexture2DPixelFormat_RGBA8888, 0); }

bool QNRenderTexture::initWithWidth(int w, int h, QNTexture2DPixelFormat format) {
    return initWithWidth(w, h, format, 0);
}

bool QNRenderTexture::initWithWidth(int w, int h, QNTexture2DPixelFormat format, GLuint depthStencilFormat) {
    if (!QNNode::init()) return false;
    // The binding found here is saved so it can be restored once the framebuffer is built.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);

    const float scale = globalContentScale;
    // Sizes are given in points, and pixels are points times the content scale: 100×60 at scale 2
    // gives 200×120.
    const int pw = int(float(w) * scale);
    const int ph = int(float(h) * scale);
    if (pw <= 0 || ph <= 0) {
        QNLog("quarnel: QNRenderTexture: invalid size %d x %d", w, h);
        return false;
    }
    unsigned texW = unsigned(pw), texH = unsigned(ph);
    if (!QNConfiguration::sharedConfiguration()->supportsNPOT()) {
        // Without NPOT support each side rounds up, so 200×120 becomes 256×128. The content size
        // stays 200×120, and the rest of the texture is padding.
        texW = nextPowerOfTwo(texW);
        texH = nextPowerOfTwo(texH);
    }

    _pixelFormat = format;
    Ref<QNTexture2D> texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    {
        // Four bytes a pixel whatever the format: enough for every one of them.
        std::vector<uint8_t> zeros(size_t(texW) * texH * 4, 0);
        // For 256×128 that is 131072 zero bytes; the buffer lives only for this block.
        if (!texture->initWithData(zeros.data(), format, texW, texH, CGSizeMake(float(pw), float(ph)))) {
            QNLog("quarnel: QNRenderTexture: could not create texture");
            return false;
        }
    }

    GLint oldRBO = 0;
    // The renderbuffer binding is saved because creating the depth buffer binds a new one.
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO);

    glGenFramebuffers(1, &_FBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->name(), 0);

    if (depthStencilFormat) {
        glGenRenderbuffers(1, &_depthRenderBufffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderBufffer);
        // The depth buffer takes the padded texture size so that it matches the colour attachment.
        glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, GLsizei(texW), GLsizei(texH));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBufffer);
        // A packed depth-stencil buffer also serves as the stencil attachment; any other format
        // gives depth only.
        if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBufffer);
    }

    // Drawing into an incomplete framebuffer fails silently in GL; refuse it here instead.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRBO));
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
    // On failure, the names already in _FBO and _depthRenderBufffer stay there and are deleted by
    // the destructor.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        QNLog("quarnel: QNRenderTexture: Could not attach texture to framebuffer (status 0x%04X)", unsigned(status));
        return false;
    }

    texture->setAliasTexParameters();
    QNSprite* sprite = QNSprite::spriteWithTexture(texture);
    if (!sprite) return false;
    _sprite = sprite;
    _texture = texture;
    // The sprite is flipped vertically because GL stores the texture's rows bottom-up.
    _sprite->setScaleY(-1);
    // ONE with ONE_MINUS_SRC_ALPHA, together with opacity modifying RGB, treats the texture's
    // colour as premultiplied.
    _sprite->setBlendFunc(_qnBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    _sprite->setOpacityModifyRGB(true);

    // With _autoDraw false, draw() returns at once and the texture changes only through explicit
    // begin() and end() calls.
    _autoDraw = false;
    // The sprite is a child like any other, which is why draw() skips it.
    addChild(_sprite);
    return true;
}

QNRenderTexture::~QNRenderTexture() {
    if (_FBO) glDeleteFramebuffers(1, &_FBO);
    if (_depthRenderBufffer) glDeleteRenderbuffers(1, &_depthRenderBufffer);
}

void QNRenderTexture::setSprite(QNSprite* sprite) { _sprite = sprite; }

CGSize QNRenderTexture::contentSize() const { return _texture ? _texture->contentSize() : CGSizeZero; }

// ---- drawing into the texture ----

void QNRenderTexture::begin() {
    // Both matrices are pushed so that end() can pop them in the same mode order.
    setMatrixMode(QN_GL_PROJECTION);
    pushCurrentMatrix();
    setMatrixMode(QN_GL_MODELVIEW);
    pushCurrentMatrix();

    QNDirector* director = QNDirector::sharedDirector();
    // This re-applies the director's projection; the scaling below is then multiplied onto the
    // current matrix.
    director->setProjection(director->projection());

    const CGSize texSize = _texture ? _texture->contentSizeInPixels() : CGSizeZero;
    glViewport(0, 0, GLsizei(texSize.width), GLsizei(texSize.height));

    // The viewport is the texture's; scale back so a window pixel stays one texture pixel.
    const CGSize winSize = director->winSizeInPixels();
    if (texSize.width > 0 && texSize.height > 0 && winSize.width > 0 && winSize.height > 0) {
        // A 960×640 window with a 480×320 texture gives rw = rh = 2. The ortho over ±0.5 then
        // scales by 2/(r−l) = 2, which undoes the viewport's halving so content keeps its pixel
        // size.
        const float rw = winSize.width / texSize.width;
        const float rh = winSize.height / texSize.height;
        mxMat4 ortho;
        matrixOrtho(&ortho, -1.0f / rw, 1.0f / rw, -1.0f / rh, 1.0f / rh, -1, 1);
        multiplyCurrentMatrix(&ortho);
    }

    // The binding is saved when drawing starts, so end() rebinds whatever was bound at that
    // moment.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // What was drawn before now goes to the rasteriser on its own (GLContext::fenceWorkSoFar).
    if (platform::GLContext* context = platform::GLContext::current()) context->fenceWorkSoFar();
}

void QNRenderTexture::end() {
    // The steps undo begin() in order: framebuffer first, then the director's viewport, then the
    // matrices.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
    if (platform::GLContext* context = platform::GLContext::current()) context->fenceWorkSoFar();
    QNDirector::sharedDirector()->setViewport();
    setMatrixMode(QN_GL_PROJECTION);
    popCurrentMatrix();
    setMatrixMode(QN_GL_MODELVIEW);
    popCurrentMatrix();
}

void QNRenderTexture::clearWith(float r, float g, float b, float a, float depthValue, int stencilValue,
                                GLbitfield flags) {
    // Each old value is read only for a buffer named in flags and is put back after the clear, so
    // GL's clear values end unchanged; a colour-only clear never touches the depth or stencil
    // clear values.
    GLfloat oldColor[4] = {0, 0, 0, 0};
    GLfloat oldDepth = 0;
    GLint oldStencil = 0;
    if (flags & GL_COLOR_BUFFER_BIT) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, oldColor);
        glClearColor(r, g, b, a);
    }
    if (flags & GL_DEPTH_BUFFER_BIT) {
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth);
        glClearDepthf(depthValue);
    }
    if (flags & GL_STENCIL_BUFFER_BIT) {
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil);
        glClearStencil(stencilValue);
    }
    glClear(flags);
    if (flags & GL_COLOR_BUFFER_BIT) glClearColor(oldColor[0], oldColor[1], oldColor[2], oldColor[3]);
    if (flags & GL_DEPTH_BUFFER_BIT) glClearDepthf(oldDepth);
    if (flags & GL_STENCIL_BUFFER_BIT) glClearStencil(oldStencil);
}

void QNRenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                     GLbitfield flags) {
    begin();
    clearWith(r, g, b, a, depthValue, stencilValue, flags);
}

void QNRenderTexture::beginWithClear(float r, float g, float b, float a) {
    // Only colour is cleared here; depth 0 and stencil 0 have no effect because their bits are not
    // set.
    beginWithClear(r, g, b, a, 0, 0, GL_COLOR_BUFFER_BIT);
}

void QNRenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue) {
    // Depth is added here, but the stencil argument 0 still has no effect.
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void QNRenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue) {
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void QNRenderTexture::clear(float r, float g, float b, float a) {
    // A complete begin, clear and end cycle of its own.
    beginWithClear(r, g, b, a);
    end();
}

void QNRenderTexture::clearDepth(float depthValue) {
    begin();
    clearWith(0, 0, 0, 0, depthValue, 0, GL_DEPTH_BUFFER_BIT);
    end();
}

void QNRenderTexture::clearStencil(int stencilValue) { clearWith(0, 0, 0, 0, 0, stencilValue, GL_STENCIL_BUFFER_BIT); }

// ---- node ----

void QNRenderTexture::visit() {
    if (!_visible) return;
    pushCurrentMatrix();
    // Only an active grid is used. The Ref keeps it alive through afterDraw even if _grid changes
    // during the visit.
    Ref<QNGridBase> grid = _grid && _grid->active() ? _grid : nullptr;
    if (grid) {
        grid->beforeDraw();
        transformAncestors();
    }
    transform();
    // The sprite is drawn before draw() renders this visit's children, so in GL's command order it
    // shows the texture as it was before this visit.
    if (Ref<QNSprite> sprite = _sprite) sprite->visit();
    draw();
    if (grid) grid->afterDraw(this);
    popCurrentMatrix();
    _orderOfArrival = 0;
}

void QNRenderTexture::draw() {
    if (!_autoDraw) return;
    begin();
    if (_clearFlags)
        clearWith(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a, _clearDepth, _clearStencil, _clearFlags);
    // Children are sorted first so that they go into the texture in their sorted order.
    sortAllChildren();
    if (QNArray* children = _children) {
        for (unsigned i = 0; i < children->count(); ++i) {
            // Each child is held by a Ref for its visit, so a child removed from _children during
            // the loop still lives until its visit ends; count() is read again on every pass.
            Ref<NSObject> held = children->objectAtIndex(i);
            auto* child = static_cast<QNNode*>(held.get());
            // The sprite is skipped because drawing it here would sample the very texture being
            // drawn into.
            if (child != _sprite.get()) child->visit();
        }
    }
    end();
}

// ---- reading back ----

CGImage* QNRenderTexture::newCGImage() {
    if (!_texture) return nullptr;
    const CGSize size = _texture->contentSizeInPixels();
    // The content size in pixels is read back, not the padded texture size, e.g. 200×120 from a
    // 256×128 texture.
    const size_t w = size_t(size.width), h = size_t(size.height);
    if (w == 0 || h == 0) return nullptr;
    std::vector<uint8_t> raw, flipped;
    // Both buffers are allocated before begin(), so a failed allocation returns null without
    // leaving the framebuffer bound.
    try {
        raw.assign(w * 4 * h, 0);
        flipped.assign(w * 4 * h, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    begin();
    GLint oldPack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldPack);
    // Alignment 1 packs rows with no padding, and the old value is restored straight after the
    // read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, oldPack);
    end();
    // GL rows run bottom-up; images run top-down.
    const size_t row = w * 4;
    // Row y of the image comes from row h−1−y of the read: for h = 3, rows 0, 1 and 2 take rows 2,
    // 1 and 0.
    for (size_t y = 0; y < h; ++y) std::memcpy(&flipped[y * row], &raw[(h - 1 - y) * row], row);
    // The returned image is the caller's to release; getUIImage autoreleases it instead.
    return CGImage::create(w, h, kCGImageAlphaPremultipliedLast, true, std::move(flipped));
}

CGImage* QNRenderTexture::getUIImage() {
    CGImage* image = newCGImage();
    if (image) image->autorelease();
    return image;
}

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// This replaces libjpeg's default error exit, which ends the process, with a jump back to the
// setjmp in encodeJPEG.
void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

// Premultiplied RGBA rows as a JPEG: the colours as they look over black.
bool encodeJPEG(const CGImage* image, int quality, std::string& out) {
    const size_t w = image->width(), h = image->height();
    std::vector<uint8_t> rgb(w * 3 * h);
    const auto& px = image->pixels();
    // Alpha is dropped: each 4-byte pixel becomes 3 bytes that keep the premultiplied colour.
    for (size_t i = 0; i < w * h; ++i) {
        rgb[i * 3] = px[i * 4];
        rgb[i * 3 + 1] = px[i * 4 + 1];
        rgb[i * 3 + 2] = px[i * 4 + 2];
    }
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    cinfo.err = jpeg_std_error(&error.base);
    error.base.error_exit = jpegErrorExit;
    // This is reached again through longjmp on any libjpeg error; the compressor and any output
    // buffer are released and false is returned.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates buffer and sets length as it writes; the buffer is freed with free after
    // the copy into out.
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // One row of w*3 bytes is written per call, top row first.
        JSAMPROW rowPointer = &rgb[size_t(cinfo.next_scanline) * w * 3];
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    out.assign(reinterpret_cast<const char*>(buffer), length);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return true;
}

}  // namespace

bool QNRenderTexture::saveToFile(const std::string& name) { return saveToFile(name, kQNImageFormatJPEG); }

bool QNRenderTexture::saveToFile(const std::string& name, int format) {
    // Any format other than JPEG or PNG returns false before any pixels are read.
    if (format != kQNImageFormatJPEG && format != kQNImageFormatPNG) return false;
    if (!platform::isPlainFileName(name)) {
        QNLog("quarnel: QNRenderTexture: refusing file name %s", name.c_str());
        return false;
    }
    Ref<CGImage> image = Ref<CGImage>::adopt(newCGImage());
    if (!image) return false;
    const std::string path = platform::documentPath(name);
    // An empty path means there is nowhere to write, so nothing is written.
    if (path.empty()) return false;

    if (format == kQNImageFormatPNG) {
        // PNG keeps straight alpha.
        std::vector<uint8_t> straight(image->pixels());
        for (size_t i = 0; i + 3 < straight.size(); i += 4) {
            const unsigned a = straight[i + 3];
            // Alpha 255 is already straight, and alpha 0 would divide by zero, so both are left as
            // they are.
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 3; ++c) {
                // Un-premultiplies with rounding: colour 64 at alpha 128 gives (64·255 + 64) / 128
                // = 128.
                const unsigned v = (unsigned(straight[i + c]) * 255 + a / 2) / a;
                // The clamp is there because a colour above its alpha would give more than 255.
                straight[i + c] = uint8_t(v > 255 ? 255 : v);
            }
        }
        return platform::writeRGBAPNG(path, straight.data(), int(image->width()), int(image->height()));
    }
    std::string bytes;
    // The JPEG is encoded at quality 90 from the premultiplied pixels.
    if (!encodeJPEG(image, 90, bytes)) {
        QNLog("quarnel: QNRenderTexture: could not encode %s", name.c_str());
        return false;
    }
    return platform::atomicWriteFile(path, bytes);
}
