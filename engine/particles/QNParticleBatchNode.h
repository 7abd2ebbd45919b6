#pragma once
// Draws several particle systems of one texture with one draw call. The children, kept in z order,
// write their quads into this node's atlas, each into its own range; the ranges follow the
// children's order without gaps. Children are not visited: they are drawn only through the atlas.
#include <GLES2/gl2.h>

#include <string>

#include "engine/base/QNNode.h"
#include "engine/base/QNProtocols.h"
#include "engine/base/QNTypes.h"
#include "engine/textures/QNTextureAtlas.h"

class QNParticleSystem;

inline constexpr unsigned kQNParticleDefaultCapacity = 500;

class QNParticleBatchNode : public QNNode, public QNTextureProtocol {
public:
    using QNNode::addChild;
    using QNNode::removeChild;

    static QNParticleBatchNode* batchNodeWithTexture(QNTexture2D* texture);
    static QNParticleBatchNode* batchNodeWithTexture(QNTexture2D* texture, unsigned capacity);
    static QNParticleBatchNode* batchNodeWithFile(const std::string& fileImage);
    static QNParticleBatchNode* batchNodeWithFile(const std::string& fileImage, unsigned capacity);

    QNParticleBatchNode() = default;
    bool initWithTexture(QNTexture2D* texture, unsigned capacity);
    bool initWithFile(const std::string& fileImage, unsigned capacity);

    // Only particle systems are taken, and only while the atlas stays within its 16-bit indices.
    void addChild(QNNode* child, int z, int tag) override;
    // The child's position in the children array.
    unsigned addChildHelper(QNParticleSystem* child, int z, int tag);
    void reorderChild(QNNode* child, int z) override;
    void getCurrentIndex(unsigned* oldIndex, unsigned* newIndex, QNNode* child, int z);
    unsigned searchNewPositionInChildrenForZ(int z);
    void removeChild(QNNode* child, bool cleanup) override;
    void removeChildAtIndex(unsigned index, bool cleanup);
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void insertChild(QNParticleSystem* child, unsigned index);
    void updateAllAtlasIndexes();
    bool increaseAtlasCapacityTo(unsigned quantity);
    // Collapses that atlas quad to a point, so it covers no pixels.
    void disableParticle(unsigned particleIndex);

    void visit() override;
    void draw() override;

    QNTexture2D* texture() const override { return _textureAtlas ? _textureAtlas->texture() : nullptr; }
    void setTexture(QNTexture2D* texture) override;
    void updateBlendFunc();
    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    QNTextureAtlas* textureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(QNTextureAtlas* atlas) { _textureAtlas = atlas; }

protected:
    ~QNParticleBatchNode() override;

private:
    Ref<QNTextureAtlas> _textureAtlas;
    _qnBlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
};
