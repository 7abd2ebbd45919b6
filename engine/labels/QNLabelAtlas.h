#pragma once
// A text drawn with fixed-size cells of a character-map image, one quad per byte of the text's
// UTF-8 form, through an atlas node.
#include <string>

#include "engine/sprites/QNAtlasNode.h"
#include "engine/labels/QNLabelProtocol.h"

class QNLabelAtlas : public QNAtlasNode, public QNLabelProtocol {
public:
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
    unsigned _mapStartChar = 0;
};
