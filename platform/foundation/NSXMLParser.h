#pragma once
// The platform's event-driven XML reader: a delegate hears each element's start and end and the
// text between them as the document is read. Namespaces are not processed and nothing outside the
// document is ever loaded; a document that declares entities is refused, so no entity can expand.
#include <cstddef>
#include <map>
#include <string>

#include "platform/foundation/NSObject.h"

class NSXMLParser;

// Callbacks, all optional.
class NSXMLParserDelegate {
public:
    using Attributes = std::map<std::string, std::string>;
    virtual ~NSXMLParserDelegate() = default;
    virtual void parserDidStartElement(NSXMLParser* parser, const std::string& elementName,
                                       const Attributes& attributes) {
        (void)parser, (void)elementName, (void)attributes;
    }
    virtual void parserDidEndElement(NSXMLParser* parser, const std::string& elementName) {
        (void)parser, (void)elementName;
    }
    // Text arrives in pieces of UTF-8; one run of text may come as several calls.
    virtual void parserFoundCharacters(NSXMLParser* parser, const char* characters, size_t length) {
        (void)parser, (void)characters, (void)length;
    }
    virtual void parserParseErrorOccurred(NSXMLParser* parser, const std::string& error) {
        (void)parser, (void)error;
    }
};

class NSXMLParser : public NSObject {
public:
    static NSXMLParser* parserWithData(std::string data);

    NSXMLParser() = default;
    bool initWithData(std::string data);

    void setDelegate(NSXMLParserDelegate* delegate) { _delegate = delegate; }
    NSXMLParserDelegate* delegate() const { return _delegate; }

    // Reads the whole document synchronously. NO when the document is not well-formed, declares
    // entities or was aborted; the delegate then hears parserParseErrorOccurred once.
    bool parse();
    // From inside a callback: stops the parse, which then answers NO.
    void abortParsing();
    // "line N: what is wrong", or "" after a good parse.
    const std::string& parserError() const { return _error; }

protected:
    ~NSXMLParser() override = default;

private:
    static void startElement(void* self, const char* name, const char** attributes);
    static void endElement(void* self, const char* name);
    static void characters(void* self, const char* s, int length);
    static void entityDeclaration(void* self, const char*, int, const char*, int, const char*, const char*,
                                  const char*, const char*);

    std::string _data;
    NSXMLParserDelegate* _delegate = nullptr;
    void* _parser = nullptr;  // the reader while parse() runs
    std::string _error;
    std::string _abortReason;
    size_t _depth = 0;  // elements open while parse() runs
};
