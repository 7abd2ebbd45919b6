#pragma once
// A text drawn with fixed-size cells of a character-map image, one quad per character (UTF-16 code
// unit, as labels count them), through an atlas node.
#include <optional>
#include <string>

#include "engine/sprites/QNAtlasNode.h"
#include "engine/labels/QNLabelProtocol.h"

// What a character-map description says: the map image (in or below the description's folder),
// the cell size in points and the character of the first cell.
struct QNCharMapDescription {
    std::string image;
    unsigned itemWidth = 0;
    unsigned itemHeight = 0;
    unsigned firstChar = 0;
};

class QNLabelAtlas : public QNAtlasNode, public QNLabelProtocol {
public:
    // nullopt (logged, naming the file) when the description cannot be read or names an image
    // outside its folder.
    static std::optional<QNCharMapDescription> readCharMapDescription(const std::string& fntFile);

    // Autoreleased; nullptr when the map does not load or its cells do not fit its image.
    static QNLabelAtlas* labelWithString(const std::string& string, const std::string& charMapFile,
                                         unsigned itemWidth, unsigned itemHeight, unsigned startCharMap);
    // From a character-map description (a property list).
    static QNLabelAtlas* labelWithString(const std::string& string, const std::string& fntFile);

    QNLabelAtlas() = default;
    bool initWithString(const std::string& string, const std::string& charMapFile, unsigned itemWidth,
                        unsigned itemHeight, unsigned startCharMap);
    bool initWithString(const std::string& string, QNTexture2D* texture, unsigned itemWidth, unsigned itemHeight,
                        unsigned startCharMap);
    bool initWithString(const std::string& string, const std::string& fntFile);

    // The same text again changes nothing.
    void setString(const std::string& string) override;
    std::string string() const override { return _string; }
    void updateAtlasValues() override;
    unsigned mapStartChar() const { return _mapStartChar; }

protected:
    ~QNLabelAtlas() override = default;

    std::string _string;
    std::u16string _characters;  // _string as laid out
    unsigned _mapStartChar = 0;
};
