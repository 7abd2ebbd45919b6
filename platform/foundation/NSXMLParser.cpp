/*
 * Wraps expat. parse() creates a reader for one run, registers the static callbacks with this
 * object as user data, feeds the stored document and frees the reader. The callbacks track nesting
 * depth and forward events to the optional delegate. They stop the reader on excessive depth or on
 * any entity declaration, and record a reason that replaces the library's generic message for an
 * aborted parse.
 */
#include "platform/foundation/NSXMLParser.h"

#include <expat.h>

#include <algorithm>
#include <string>
#include <utility>

NSXMLParser* NSXMLParser::parserWithData(std::string data) {
    auto* p = new NSXMLParser();
    // initWithData answers true, so this yields an autoreleased parser; a failed initialiser would
    // release it and yield nullptr.
    return autoreleasedIf(p, p->initWithData(std::move(data)));
}

bool NSXMLParser::initWithData(std::string data) {
    _data = std::move(data);
    return true;
}

namespace {
// Far past any document read here (maps nest six deep); each open element costs the reader its name
// and the delegate a frame of state, so a file of nothing but opening tags is stopped early.
constexpr size_t kMaxXMLDepth = 256;
}  // namespace

void NSXMLParser::startElement(void* self, const char* name, const char** attributes) {
    auto* p = static_cast<NSXMLParser*>(self);
    // Counted before the delegate check, so the limit holds even without a delegate; the 257th
    // nested open element stops the reader, and parse() then reports the reason set here.
    if (++p->_depth > kMaxXMLDepth) {
        p->_abortReason = "elements nested deeper than " + std::to_string(kMaxXMLDepth);
        XML_StopParser(static_cast<XML_Parser>(p->_parser), XML_FALSE);
        return;
    }
    if (!p->_delegate) return;
    NSXMLParserDelegate::Attributes a;
    // expat passes attributes as a flat null-terminated list of name, value pairs.
    for (const char** at = attributes; at && at[0] && at[1]; at += 2) a.emplace(at[0], at[1]);
    p->_delegate->parserDidStartElement(p, name, a);
}

void NSXMLParser::endElement(void* self, const char* name) {
    auto* p = static_cast<NSXMLParser*>(self);
    // Decremented on each close, so the count is the current nesting, not the total number of
    // elements.
    --p->_depth;
    if (p->_delegate) p->_delegate->parserDidEndElement(p, name);
}

void NSXMLParser::characters(void* self, const char* s, int length) {
    auto* p = static_cast<NSXMLParser*>(self);
    if (p->_delegate && length > 0) p->_delegate->parserFoundCharacters(p, s, size_t(length));
}

void NSXMLParser::entityDeclaration(void* self, const char*, int, const char*, int, const char*, const char*,
                                    const char*, const char*) {
    auto* p = static_cast<NSXMLParser*>(self);
    // Every entity declaration, internal or external, stops the parse, so no entity is ever
    // defined.
    p->_abortReason = "entity declarations are not accepted";
    XML_StopParser(static_cast<XML_Parser>(p->_parser), XML_FALSE);
}

void NSXMLParser::abortParsing() {
    if (!_parser) return;
    // A reason set earlier by a handler is kept; otherwise a generic one.
    if (_abortReason.empty()) _abortReason = "parsing aborted";
    XML_StopParser(static_cast<XML_Parser>(_parser), XML_FALSE);
}

bool NSXMLParser::parse() {
    if (_parser) return false;  // not re-entrant on one object
    // Retains this object for the parse, so a delegate that releases the parser inside a callback
    // does not destroy it mid-run.
    Ref<NSXMLParser> keep(this);
    _error.clear();
    _abortReason.clear();
    _depth = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        _error = "out of memory";
        if (_delegate) _delegate->parserParseErrorOccurred(this, _error);
        return false;
    }
    _parser = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &NSXMLParser::startElement, &NSXMLParser::endElement);
    XML_SetCharacterDataHandler(parser, &NSXMLParser::characters);
    XML_SetEntityDeclHandler(parser, &NSXMLParser::entityDeclaration);
    // No external DTD or parameter entity is ever read.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // The reader takes int lengths: feed large documents in pieces.
    constexpr size_t kChunk = size_t(1) << 24;
    bool ok = true;
    size_t at = 0;
    do {
        // Pieces of 16,777,216 bytes fit an int; a 40 MiB document goes as 16, 16 and 8 MiB, the
        // last flagged final. An empty document still makes one final call, which expat reports as
        // an error.
        const size_t n = std::min(kChunk, _data.size() - at);
        const bool last = at + n == _data.size();
        if (XML_Parse(parser, _data.data() + at, int(n), last) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        at += n;
    } while (at < _data.size());

    if (!ok) {
        const XML_Error code = XML_GetErrorCode(parser);
        std::string what = code == XML_ERROR_ABORTED && !_abortReason.empty() ? _abortReason
                                                                              : XML_ErrorString(code);
        _error = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + what;
    }
    XML_ParserFree(parser);
    _parser = nullptr;
    // Reported after the reader is freed and _parser cleared, so the delegate may start another
    // parse.
    if (!ok && _delegate) _delegate->parserParseErrorOccurred(this, _error);
    return ok;
}
