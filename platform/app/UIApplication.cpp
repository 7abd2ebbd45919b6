/*
 * Maps delegate class names to factories in a mutex-guarded registry. UIApplicationMain uses it to
 * build the named delegate, install it on the process-wide application and run the loop. It
 * returns 1 before the loop when the name is unknown or the factory's object is not an application
 * delegate, and otherwise the loop's exit status.
 */
#include "platform/app/UIApplication.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/app/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace platform {
namespace {
std::mutex gRegistryMutex;
std::map<std::string, ApplicationDelegateFactory>& registry() {
    static std::map<std::string, ApplicationDelegateFactory> r;
    return r;
}
}  // namespace

void registerApplicationDelegateClass(const std::string& name, ApplicationDelegateFactory factory) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // Registering a name again replaces the earlier factory.
    registry()[name] = factory;
}

namespace {
ApplicationDelegateFactory findFactory(const std::string& name) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = registry().find(name);
    // Null for an unregistered name, including the empty name a null delegateClassName becomes.
    return it == registry().end() ? nullptr : it->second;
}
}  // namespace
}  // namespace platform

UIApplication* UIApplication::sharedApplication() {
    // Lives for the whole process.
    static UIApplication* app = new UIApplication();
    return app;
}

int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName) {
    (void)argc, (void)argv, (void)principalClassName;
    NSAutoreleasePool pool;
    // Every picture, sound and list comes from the bundle: without its folder each of them fails
    // on its own, so the folder looked for is named first.
    const std::string bundle = platform::bundlePath();
    std::error_code ec;
    // The error_code form does not throw; a missing folder is only logged and the run still goes
    // on.
    if (!std::filesystem::is_directory(bundle, ec))
        QNLog("brondix: the resource folder %s is missing (BRONDIX_RESOURCES names another)", bundle.c_str());
    const std::string name = delegateClassName ? delegateClassName : "";
    platform::ApplicationDelegateFactory factory = platform::findFactory(name);
    if (!factory) {
        QNLog("brondix: no application delegate class \"%s\"", name.c_str());
        return 1;
    }
    // Holds the delegate until this function returns, so it outlives the whole run.
    Ref<NSObject> object = Ref<NSObject>::adopt(factory());
    auto* delegate = dynamic_cast<UIApplicationDelegate*>(object.get());
    if (!delegate) {
        QNLog("brondix: \"%s\" is not an application delegate", name.c_str());
        return 1;
    }
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(delegate);
    int status = platform::runApplication(app, platform::RunOptions::fromEnvironment());
    // Cleared before the last reference goes, so the shared application never keeps a pointer to a
    // released delegate.
    app->setDelegate(nullptr);
    return status;
}
