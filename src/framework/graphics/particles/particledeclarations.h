/*
 * Names the particle classes without defining them, so that headers can hold and pass pointers
 * without including each other; code that creates or uses an object still needs the class's own
 * header.
 */
#pragma once

#include <memory>

class Particle;
class ParticleType;
class ParticleEmitter;
class ParticleAffector;
class GravityAffector;
class AttractionAffector;
class ParticleSystem;
class ParticleEffect;
class ParticleEffectType;
class ParticleManager;

using ParticlePtr = std::shared_ptr<Particle>;
using ParticleTypePtr = std::shared_ptr<ParticleType>;
using ParticleEmitterPtr = std::shared_ptr<ParticleEmitter>;
using ParticleAffectorPtr = std::shared_ptr<ParticleAffector>;
using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;
