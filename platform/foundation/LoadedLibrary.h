#pragma once
// A shared library opened when first needed rather than with the program, for features most runs
// never reach: it keeps their dependencies out of start-up. Missing pieces are said once.
#include <dlfcn.h>

#include "platform/foundation/Log.h"

namespace platform {

class LoadedLibrary {
public:
    // `what` names the feature in the log line: "brondix: no <what>: <reason>".
    LoadedLibrary(const char* file, const char* what)
        : _file(file), _what(what), _handle(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
        if (!_handle) QNLog("brondix: no %s: %s", what, dlerror());
    }

    template <class Fn>
    void bind(Fn& fn, const char* name) {
        fn = _handle ? reinterpret_cast<Fn>(dlsym(_handle, name)) : nullptr;
        if (!fn) _complete = false;
    }

    // True when the library and every bound function were found; otherwise says what is missing.
    bool complete() const {
        if (!_handle) return false;
        if (!_complete) QNLog("brondix: no %s: %s lacks what is needed", _what, _file);
        return _complete;
    }

private:
    const char* _file;
    const char* _what;
    void* _handle;
    bool _complete = true;
};

}  // namespace platform
