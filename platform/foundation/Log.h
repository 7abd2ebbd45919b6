#pragma once
// One line per call to stderr. Callers give the prefix themselves ("quarnel: ...", "GameEngineX: ...").
#include <string>

namespace platform {
void logLine(const std::string& line);
// Tests capture log lines; nullptr restores stderr.
using LogSink = void (*)(const std::string& line, void* ctx);
void setLogSink(LogSink sink, void* ctx);
}  // namespace platform

// printf-style: QNLog("quarnel: Error parsing FNTfile %s", path.c_str())
void QNLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
