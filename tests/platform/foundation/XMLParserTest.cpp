/*
 * Tests the event-driven XML parser by feeding it text and recording what a delegate receives.
 * Recorder turns each start, end and character callback into one line of text and keeps parse
 * errors in a separate list, and parse() runs one parse inside an autorelease pool and returns the
 * parser's success flag. The tests check that entities and CDATA are resolved, that malformed or
 * entity-declaring documents fail with exactly one line-numbered error, that a delegate can abort,
 * and that nesting beyond 256 elements is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSXMLParser.h"

namespace {

// Writes every event as one line; aborts at the element named `stopAt`.
class Recorder : public NSXMLParserDelegate {
public:
    void parserDidStartElement(NSXMLParser* parser, const std::string& name, const Attributes& attributes) override {
        std::string line = "<" + name;
        for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
        events.push_back(line + ">");
        // Aborting from inside the start callback must stop all later events; the abort test
        // expects nothing after "<b>".
        if (name == stopAt) parser->abortParsing();
    }
    void parserDidEndElement(NSXMLParser*, const std::string& name) override { events.push_back("</" + name + ">"); }
    void parserFoundCharacters(NSXMLParser*, const char* characters, size_t length) override {
        // Only text entries begin with a quote, because tags begin with '<'. So consecutive
        // character runs merge into one entry: "x<y" followed by the CDATA run "&z" gives "x<y&z".
        if (!events.empty() && events.back().front() == '"') {
            events.back().insert(events.back().size() - 1, characters, length);
        } else {
            events.push_back("\"" + std::string(characters, length) + "\"");
        }
    }
    void parserParseErrorOccurred(NSXMLParser*, const std::string& error) override { errors.push_back(error); }

    std::vector<std::string> events;
    std::vector<std::string> errors;
    std::string stopAt;
};

bool parse(const std::string& text, Recorder& recorder) {
    // The pool is created before the parser and is drained when this function returns.
    NSAutoreleasePool pool;
    NSXMLParser* parser = NSXMLParser::parserWithData(text);
    parser->setDelegate(&recorder);
    return parser->parse();
}

}  // namespace

TEST(NSXMLParser, ReportsElementsAttributesAndText) {
    Recorder r;
    ASSERT_TRUE(parse("<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"http://example.invalid/map.dtd\">"
                      "<a:map xmlns:a=\"urn:x\" b=\"1 &amp; 2\" a=\"&#233;\"><data>x&lt;y<![CDATA[&z]]></data><e/></a:map>",
                      r));
    // Namespaces are not processed: names arrive as written.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a:map a=\xC3\xA9 b=1 & 2 xmlns:a=urn:x>", "<data>", "\"x<y&z\"",
                                                  "</data>", "<e>", "</e>", "</a:map>"}));
    // Attributes are expected in key order rather than the order they were written in.
    EXPECT_TRUE(r.errors.empty());
}

TEST(NSXMLParser, RefusesBadDocumentsOnce) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"<map><layer></map>", "line 1: mismatched tag"},
        {"<map>\n\n<", "line 3: unclosed token"},
        {"", "line 1: no element found"},
        {"<!DOCTYPE m [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]><m>&b;</m>",
         "line 1: entity declarations are not accepted"},
        {"<!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><m>&x;</m>",
         "line 1: entity declarations are not accepted"},
    };
    // Each bad document must yield exactly one error, even when the parser could find more than
    // one fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder r;
        EXPECT_FALSE(parse(c.text, r));
        EXPECT_EQ(r.errors, (std::vector<std::string>{c.error}));
    }
    // A delegate may stop the parse.
    Recorder r;
    r.stopAt = "b";
    // Neither "<c/>" nor any end tag is reported once the delegate aborts at "<b>".
    EXPECT_FALSE(parse("<a><b><c/></b><d/></a>", r));
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a>", "<b>"}));
    EXPECT_EQ(r.errors, (std::vector<std::string>{"line 1: parsing aborted"}));
}

// Nesting is held before the delegate sees an element past the bound: a file of opening tags would
// otherwise cost the reader and the delegate state for every one.
TEST(NSXMLParser, NestingIsHeldTo256Elements) {
    // For example, depth 2 builds "<a><a></a></a>".
    const auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) open += "<a>", close += "</a>";
        return open + close;
    };
    for (int depth : {256, 257, 100000}) {
        SCOPED_TRACE(depth);
        Recorder r;
        EXPECT_EQ(parse(nested(depth), r), depth <= 256);
        EXPECT_EQ(r.errors, depth <= 256 ? std::vector<std::string>{}
                                         : std::vector<std::string>{"line 1: elements nested deeper than 256"});
        // Depth 256 gives all 512 start and end events. Depths 257 and 100000 both stop at the 256
        // start events with no end events, so the refusal comes before the 257th start reaches the
        // delegate.
        EXPECT_EQ(r.events.size(), size_t(depth <= 256 ? 2 * depth : 256));
    }
}
