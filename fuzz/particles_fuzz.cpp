// Particle documents: imported, every effect created and stepped for one simulated second.
#include <cstdint>

#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "fuzzsupport.h"

// Setup runs once; each input then overwrites the same virtual file, goes through the global
// particle manager, and is followed by a reset of the particle and texture managers that inputs
// share.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::VirtualFolder::instance().write("p.ztps", data, size);
    if (g_particles.importParticle("/p.ztps")) {
        for (const auto& [name, type] : g_particles.getEffectsTypes()) {
            const ParticleEffectPtr effect = g_particles.createEffect(name);
            if (!effect)
                continue;
            // One system takes all its 60 steps before the next starts, so the systems of an
            // effect are not interleaved.
            for (const ParticleSystemPtr& system : effect->getSystems())
                for (int step = 0; step < 60; ++step)
                    system->step();
        }
    }
    // Runs after a refused import too, so that effect types do not carry over into the next input.
    g_particles.terminate();
    g_textures.clearCache();
    return 0;
}
