#pragma once
// What every text node offers (bitmap-font, system-font and character-map labels), and the text
// conversions they share: labels keep UTF-8 at their interface and lay out UTF-16 code units.
#include <string>

class QNLabelProtocol {
public:
    virtual ~QNLabelProtocol() = default;
    virtual void setString(const std::string& string) = 0;
    virtual std::string string() const = 0;
    // A zero-terminated UTF-8 string; nullptr reads as empty.
    virtual void setCString(const char* string) { setString(string ? std::string(string) : std::string()); }
};

// Malformed UTF-8 sequences become U+FFFD, one per offending byte.
std::u16string qnUTF16FromUTF8(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string qnUTF8FromUTF16(const std::u16string& utf16);
