// The program. Until the engine's application delegate exists, a stand-in delegate opens the
// platform and clears the screen to pitch green every frame.
#include <GLES2/gl2.h>

#include "platform/app/UIApplication.h"
#include "platform/display/DisplayLink.h"
#include "platform/display/GLContext.h"

namespace {

class PlaceholderAppDelegate : public NSObject, public UIApplicationDelegate {
public:
    void applicationDidFinishLaunching(UIApplication*) override {
        _link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([](double) { drawFrame(); }));
        _link->addToMainRunLoop();
    }
    void applicationWillTerminate(UIApplication*) override {
        if (_link) _link->invalidate();
        _link = nullptr;
    }

private:
    static void drawFrame() {
        platform::GLContext* ctx = platform::mainGLContext();
        if (!ctx) return;
        ctx->makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebuffer());
        glViewport(0, 0, ctx->widthInPixels(), ctx->heightInPixels());
        glClearColor(0.16f, 0.55f, 0.20f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ctx->present();
    }

    Ref<platform::DisplayLink> _link;
};

}  // namespace

int main(int argc, char* argv[]) {
    platform::registerApplicationDelegateClass("PlaceholderAppDelegate",
                                               [] { return static_cast<NSObject*>(new PlaceholderAppDelegate()); });
    return UIApplicationMain(argc, argv, nullptr, "PlaceholderAppDelegate");
}
