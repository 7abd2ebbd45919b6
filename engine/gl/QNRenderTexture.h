#pragma once
// A node that draws into its own texture: between begin() and end() everything drawn lands in the
// texture, window pixels one to one from the bottom-left corner (a window-sized texture holds the
// whole window). It shows the texture through its
// sprite (its first child, flipped, since GL keeps rows bottom-up), can render its other children
// into the texture every frame (autoDraw), and reads its pixels back as an image or a file in the
// documents folder.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>

#include "engine/base/QNNode.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/base/QNTypes.h"

class CGImage;
class QNSprite;

// saveToFile formats.
enum {
    kQNImageFormatJPEG = 0,
    kQNImageFormatPNG = 1,
};

class QNRenderTexture : public QNNode {
public:
    using QNNode::addChild;
    using QNNode::removeChild;

    // Width and height in points; the depth-stencil format is a GL renderbuffer format, 0 for none.
    static QNRenderTexture* renderTextureWithWidth(int w, int h, QNTexture2DPixelFormat format,
                                                   GLuint depthStencilFormat);
    static QNRenderTexture* renderTextureWithWidth(int w, int h, QNTexture2DPixelFormat format);
    static QNRenderTexture* renderTextureWithWidth(int w, int h);

    QNRenderTexture() = default;
    bool initWithWidth(int w, int h);
    bool initWithWidth(int w, int h, QNTexture2DPixelFormat format);
    // Fails (logged) when the framebuffer is not complete with its attachments.
    bool initWithWidth(int w, int h, QNTexture2DPixelFormat format, GLuint depthStencilFormat);

    void begin();
    void beginWithClear(float r, float g, float b, float a);
    void beginWithClear(float r, float g, float b, float a, float depthValue);
    void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue, GLbitfield flags);
    void end();
    void clear(float r, float g, float b, float a);
    void clearDepth(float depthValue);
    // Clears whatever framebuffer is bound: call between begin() and end().
    void clearStencil(int stencilValue);

    void visit() override;
    void draw() override;

    // Owned (+1) image of the texture's content in pixels, top row first; nullptr when out of memory.
    CGImage* newCGImage();
    // Autoreleased form of newCGImage.
    CGImage* getUIImage();
    CGImage* getUIImageFromBuffer() { return getUIImage(); }
    // Older name kept for callers; it never produced data.
    NSObject* getUIImageAsDataFromBuffer(int) { return nullptr; }
    // Writes into the documents folder, atomically: JPEG (quality 90) or PNG (straight alpha).
    // Only plain base names are accepted.
    bool saveToFile(const std::string& name);
    bool saveToFile(const std::string& name, int format);
    bool saveBuffer(const std::string& name) { return saveToFile(name); }
    bool saveBuffer(const std::string& name, int format) { return saveToFile(name, format); }

    QNSprite* sprite() const { return _sprite; }
    void setSprite(QNSprite* sprite);
    QNTexture2D* texture() const { return _texture; }
    // The texture's content size in points; the node's own size stays zero, so its anchor point
    // in points stays at its origin.
    CGSize contentSize() const;
    void setContentSize(CGSize) override {}

    GLbitfield clearFlags() const { return _clearFlags; }
    void setClearFlags(GLbitfield flags) { _clearFlags = flags; }
    _qnColor4F clearColor() const { return _clearColor; }
    void setClearColor(_qnColor4F color) { _clearColor = color; }
    float clearDepth() const { return _clearDepth; }
    void setClearDepth(float depthValue) { _clearDepth = depthValue; }
    int clearStencil() const { return _clearStencil; }
    void setClearStencil(int stencilValue) { _clearStencil = stencilValue; }
    bool autoDraw() const { return _autoDraw; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    GLuint framebuffer() const { return _FBO; }

protected:
    ~QNRenderTexture() override;

private:
    void clearWith(float r, float g, float b, float a, float depthValue, int stencilValue, GLbitfield flags);

    GLuint _FBO = 0;
    GLuint _depthRenderBufffer = 0;
    GLint _oldFBO = 0;
    QNTexture2D* _texture = nullptr;  // held by the sprite
    Ref<QNSprite> _sprite;
    QNTexture2DPixelFormat _pixelFormat = kQNTexture2DPixelFormat_RGBA8888;
    GLbitfield _clearFlags = 0;
    _qnColor4F _clearColor{0, 0, 0, 0};
    float _clearDepth = 0;
    int _clearStencil = 0;
    bool _autoDraw = false;
};
