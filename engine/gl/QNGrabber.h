#pragma once
// A framebuffer object that can be put on any texture, so a subtree can be drawn into it: grab()
// attaches the texture once; beforeRender()/afterRender() bracket each pass, clearing the texture to
// transparent black first and giving back the framebuffer and clear colour found before.
#include <GLES2/gl2.h>

#include "platform/foundation/NSException.h"
#include "platform/foundation/NSObject.h"

class QNTexture2D;

// Raised when a texture cannot serve as a colour target.
using QNGrabberError = NSException;

class QNGrabber : public NSObject {
public:
    QNGrabber() = default;
    bool init();

    // Throws QNGrabberError ("Frame Grabber") when the framebuffer is incomplete with the texture
    // attached; the framebuffer bound before is bound again either way.
    void grab(QNTexture2D* texture);
    void beforeRender(QNTexture2D* texture);
    void afterRender(QNTexture2D* texture);

    GLuint framebuffer() const { return _FBO; }

protected:
    ~QNGrabber() override;

private:
    GLuint _FBO = 0;
    GLint _oldFBO = 0;
    GLfloat oldClearColor_[4] = {0, 0, 0, 0};
};
