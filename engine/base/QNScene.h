#pragma once
// The root node of one screen: window-sized, anchored at its centre, placed by its corner.
#include "engine/base/QNNode.h"

class QNScene : public QNNode {
public:
    static QNScene* node();
    bool init() override;
};
