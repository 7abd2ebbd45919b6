#pragma once
// Draws its children only where its stencil node drew (or, inverted, only where it did not).
// Clipping nodes nest: each nesting level takes the next stencil bit, and the children of a level
// are drawn where this level's bit and every outer level's bit are set.
#include "engine/base/QNNode.h"

class QNGLProgram;

class QNClippingNode : public QNNode {
public:
    static QNClippingNode* clippingNode();
    static QNClippingNode* clippingNodeWithStencil(QNNode* stencil);
    bool init() override;
    bool initWithStencil(QNNode* stencil);

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    void visit() override;

    QNNode* stencil() const { return _stencil; }
    void setStencil(QNNode* stencil) { _stencil = stencil; }
    // Stencil pixels with alpha at or below it do not mark; 1 turns the alpha test off.
    float alphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float threshold) { _alphaThreshold = threshold; }
    bool inverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    // The screen framebuffer's stencil bits, read once (-1 until read); the nesting level being
    // drawn (-1 outside any clipping visit).
    static int stencilBits();
    static int currentLayer();

protected:
    ~QNClippingNode() override = default;

private:
    Ref<QNNode> _stencil;
    float _alphaThreshold = 1;
    bool _inverted = false;
};

// Sets the program on the node and, depth first, on every descendant.
void setShaderProgramRecursively(QNNode* node, QNGLProgram* program);
