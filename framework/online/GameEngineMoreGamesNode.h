#pragma once
// One entry of the list of the maker's other titles, as the more-games menu layer uses it: put on a
// layer, laid out by row, taken off again, offered taps. This is the entry's contract only; the
// entry draws nothing yet (the list's entries arrive with the list itself).
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNLayer;

class GameEngineMoreGamesNode : public NSObject {
public:
    bool init() { return true; }

    // YES when the entry is now on the layer; NO without a store link.
    virtual bool addToLayer(QNLayer* layer);
    virtual void removeFromLayer();
    virtual void setYPosition(int y) { _yPos = y; }
    // YES when the entry took the tap (logical points).
    virtual bool handleTouch(CGPoint point) {
        (void)point;
        return false;
    }

    bool enabled() const { return _enabled; }
    void setEnabled(bool v) { _enabled = v; }
    const std::string& appID() const { return _appID; }
    void setAppID(const std::string& v) { _appID = v; }
    const std::string& iTunesPath() const { return _iTunesPath; }
    void setITunesPath(const std::string& v) { _iTunesPath = v; }
    int yPos() const { return _yPos; }
    QNLayer* layer() const { return _layer; }

protected:
    ~GameEngineMoreGamesNode() override = default;

    QNLayer* _layer = nullptr;  // the layer keeps its entries, not the other way round
    std::string _iTunesPath;
    int _yPos = 0;
    bool _enabled = false;
    std::string _appID;
};
