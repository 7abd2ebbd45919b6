#pragma once
// Draws a particle system as textured, coloured, rotated squares: with one indexed draw call from
// buffers of its own, or, in a particle batch node, by writing its quads into the batch's atlas.
#include <GLES2/gl2.h>

#include "engine/base/QNTypes.h"
#include "engine/particles/QNParticleSystem.h"

class QNSpriteFrame;

class QNParticleSystemQuad : public QNParticleSystem {
public:
    static QNParticleSystemQuad* particleWithFile(const std::string& plistFile);
    static QNParticleSystemQuad* particleWithTotalParticles(unsigned numberOfParticles);

    QNParticleSystemQuad() = default;
    bool initWithTotalParticles(unsigned numberOfParticles) override;

    // Zeroed quads and indices for the allocated pool; false (nothing kept) when memory runs out.
    bool allocMemory();
    void initIndices();
    void initVAO();
    void postStep() override;
    void draw() override;
    void updateQuadWithParticle(sQNParticle* particle, CGPoint newPosition) override;
    // A rectangle of the texture in points, for every quad of the system.
    void initTexCoordsWithRect(CGRect rect);
    void setTexture(QNTexture2D* texture, CGRect rect);
    void setTexture(QNTexture2D* texture) override;
    void setDisplayFrame(QNSpriteFrame* frame);
    // Growing reallocates the pool, quads and indices; refused while batched.
    void setTotalParticles(unsigned total) override;
    void setBatchNode(QNParticleBatchNode* batchNode) override;

    // Own quads (nullptr while batched).
    const _qnV3F_C4B_T2F_Quad* quads() const { return _quads; }
    GLuint VAOname() const { return _VAOname; }

protected:
    ~QNParticleSystemQuad() override;

private:
    void createGLObjects();
    void deleteGLObjects();
    void freeMemory();

    _qnV3F_C4B_T2F_Quad* _quads = nullptr;
    GLushort* _indices = nullptr;
    GLuint _buffersVBO[2] = {0, 0};
    GLuint _VAOname = 0;
    // The rectangle last given to initTexCoordsWithRect, for quads added when the pool grows.
    CGRect _texCoordsRect{};
};
