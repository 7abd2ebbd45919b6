#pragma once
// Ready-made effects: quad particle systems whose initialisers fill in fixed emitter values and
// the texture "fire.png". Positions that depend on the window are (0, 0) without a director.
#include "engine/particles/QNParticleSystemQuad.h"

#define QN_PARTICLE_PRESET(Name)                                          \
    class Name : public QNParticleSystemQuad {                            \
    public:                                                               \
        static Name* node();                                              \
        Name() = default;                                                 \
        bool init() override;                                             \
        bool initWithTotalParticles(unsigned numberOfParticles) override; \
    };

QN_PARTICLE_PRESET(QNParticleFireworks)
QN_PARTICLE_PRESET(QNParticleFire)
QN_PARTICLE_PRESET(QNParticleSun)
QN_PARTICLE_PRESET(QNParticleGalaxy)
QN_PARTICLE_PRESET(QNParticleFlower)
QN_PARTICLE_PRESET(QNParticleMeteor)
QN_PARTICLE_PRESET(QNParticleSpiral)
QN_PARTICLE_PRESET(QNParticleExplosion)
QN_PARTICLE_PRESET(QNParticleSmoke)
QN_PARTICLE_PRESET(QNParticleSnow)
QN_PARTICLE_PRESET(QNParticleRain)

#undef QN_PARTICLE_PRESET
