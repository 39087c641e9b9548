// Stepping 10,000 live particles of one system: plain motion, colour blending and size, then
// the same with the two affector kinds pushing every particle.
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/color.h"
#include "framework/core/random.h"
#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/ztml/ztmlnode.h"

namespace {

constexpr int PARTICLES = 10000;

// A system node with the given affector tags, each with its default values.
ZTMLNodePtr systemNode(const std::vector<const char*>& affectors)
{
    ZTMLNodePtr node = ZTMLNode::create("System");
    for (const char* tag : affectors)
        node->addChild(ZTMLNode::create(tag));
    return node;
}

// Particles that live far longer than the benchmark runs, spread over a circle, moving
// outward and blending from white to red over their life.
std::shared_ptr<ParticleSystem> makeSystem(const std::vector<const char*>& affectors)
{
    auto system = std::make_shared<ParticleSystem>(0.f);
    system->load(systemNode(affectors));
    stdext::randomEngine().seed(42);
    const std::vector<Color> colors{ Color::white, Color::red };
    const std::vector<float> stops{ 0.f, 1.f };
    for (int i = 0; i < PARTICLES; ++i) {
        const float angle = stdext::random_range(0.f, 2 * std::numbers::pi_v<float>);
        const float radius = stdext::random_range(1.f, 200.f);
        const PointF position(std::cos(angle) * radius, std::sin(angle) * radius);
        const PointF velocity(std::cos(angle) * 40.f, std::sin(angle) * 40.f);
        system->addParticle(std::make_shared<Particle>(position, Size(8, 8), Size(2, 2), velocity, PointF(0.f, -5.f),
            1.0e6f, -1.f, colors, stops, CompositionMode::NORMAL, nullptr,
            nullptr));
    }
    return system;
}

void stepParticles(benchmark::State& state, const std::vector<const char*>& affectors)
{
    const auto system = makeSystem(affectors);
    for (auto _ : state) {
        system->step();
        benchmark::DoNotOptimize(system->getParticles().data());
    }
    state.SetItemsProcessed(state.iterations() * PARTICLES);
    state.counters["particles"] = static_cast<double>(system->getParticles().size());
}

void BM_StepTenThousandParticles(benchmark::State& state)
{
    stepParticles(state, {});
}

void BM_StepTenThousandParticlesWithGravityAndAttraction(benchmark::State& state)
{
    stepParticles(state, { "GravityAffector", "AttractionAffector" });
}

} // namespace

BENCHMARK(BM_StepTenThousandParticles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepTenThousandParticlesWithGravityAndAttraction)->Unit(benchmark::kMicrosecond);
