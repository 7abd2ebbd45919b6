#pragma once
// zlib and gzip inflaters and the engine's "QNZ!" container. Every buffer handed out through an
// out pointer is malloc'ed and belongs to the caller (free()).
#include <cstddef>
#include <cstdint>
#include <vector>

// Largest inflated result any of these helpers will produce; a stream that wants more fails, so a
// hostile file cannot make the process allocate without bound.
inline constexpr unsigned kQNInflateMaxSize = 256u * 1024u * 1024u;

// The one inflater every reader uses, with a budget the caller sets from what it expects.
enum class InflateHeader { Zlib, ZlibOrGzip };
enum class InflateResult { Inflated, Damaged, OverBudget };
struct InflateRequest {
    size_t budget = 0;                               // most bytes the stream may hold
    InflateHeader header = InflateHeader::ZlibOrGzip;
    bool prefix = false;                             // stop once `budget` bytes are out; check nothing after
    size_t hint = 0;                                 // starting size of the output; 0: from the input's size
};
// `out` holds the inflated bytes when Inflated and is empty otherwise. Damaged: a damaged stream,
// or input that ends before the stream does (a prefix that came out before then is still
// Inflated). OverBudget: the stream holds more than `budget` bytes; no more than that is inflated.
InflateResult inflateBounded(const unsigned char* in, size_t inLength, const InflateRequest& request,
                             std::vector<std::uint8_t>& out);

// Inflates zlib or gzip data (header detected). Returns the inflated length, 0 on failure (with
// *out nullptr).
int inflateBufferWithSizeHint(const unsigned char* in, unsigned inLength, unsigned char** out,
                              unsigned outLengthHint);
// The same with a limit the caller sets from what it expects (at most kQNInflateMaxSize): a stream
// that holds more fails and sets *overLimit.
int inflateBufferWithLimit(const unsigned char* in, unsigned inLength, unsigned char** out, unsigned outLengthHint,
                           unsigned limit, bool* overLimit);
// The same with a starting size of 256 KB.
int inflateBufferDefaultHint(const unsigned char* in, unsigned inLength, unsigned char** out);

// Reads and inflates a whole gzip file. Length, or -1 (with *out nullptr).
int readGZipFile(const char* path, unsigned char** out);
// Reads a "QNZ!" container: 16-byte big-endian header, then one zlib stream. Length, or -1.
int readQNZFile(const char* path, unsigned char** out);
// The same with a limit the caller sets from what it expects (at most kQNInflateMaxSize): a file
// that holds more, or is longer than a stream holding the limit can be, fails.
int readGZipFile(const char* path, unsigned char** out, size_t limit);
int readQNZFile(const char* path, unsigned char** out, size_t limit);
// Parses a "QNZ!" container already in memory; the same rules as readQNZFile.
int inflateQNZData(const unsigned char* data, size_t length, unsigned char** out);
int inflateQNZData(const unsigned char* data, size_t length, unsigned char** out, size_t limit);
