#pragma once
// Small protocols shared by drawing nodes.
#include "engine/base/QNTypes.h"

// Nodes that draw with a choosable blend pair.
class QNBlendProtocol {
public:
    virtual ~QNBlendProtocol() = default;
    virtual _qnBlendFunc blendFunc() const = 0;
    virtual void setBlendFunc(_qnBlendFunc blendFunc) = 0;
};

class QNTexture2D;

// Nodes that draw one texture with a choosable blend pair.
class QNTextureProtocol : public QNBlendProtocol {
public:
    virtual QNTexture2D* texture() const = 0;
    virtual void setTexture(QNTexture2D* texture) = 0;
};
