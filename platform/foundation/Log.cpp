/*
 * Sends every log line, under one mutex, either to a sink that can be swapped out or to stderr.
 * QNLog formats printf-style and hands the result to logLine.
 */
#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {
namespace {
std::mutex gLogMutex;
LogSink gSink = nullptr;
void* gSinkCtx = nullptr;
}  // namespace

void logLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gSink) {
        // The sink replaces stderr entirely and runs while the mutex is held.
        gSink(line, gSinkCtx);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void setLogSink(LogSink sink, void* ctx) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gSink = sink;
    gSinkCtx = ctx;
}
}  // namespace platform

void QNLog(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf consumes ap, so the second pass formats from the copy. When n <= 0, an
    // empty line is still logged.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
        s.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(ap2);
    platform::logLine(s);
}
