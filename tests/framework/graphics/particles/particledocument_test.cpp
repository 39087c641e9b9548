// Reading particle documents (.ztps) into the particle and effect registries, and the errors
// of documents with missing or wrong values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "framework/core/random.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/compositionmode.h"
#include "framework/graphics/particles/particleattractionaffector.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particleemitter.h"
#include "framework/graphics/particles/particlegravityaffector.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/resources/physfs_fixture.h"
#include "framework/ztml/ztmlnode.h"

using testing::HasSubstr;

namespace {

// Radians in one degree: documents give angles in degrees and the getters return radians, so 90
// becomes 90 * DEGREE, about 1.5708.
constexpr float DEGREE = std::numbers::pi_v<float> / 180.f;

// Each test writes a document into a temporary folder, imports it by name through the global
// g_particles and inspects the registries, the created effects or the logged errors. The
// registries outlive a test, so TearDown empties them; tests that import several documents either
// call terminate() in between or rely on a later definition replacing one of the same name.
class ParticleDocumentTest : public PhysFsTest
{
protected:
    void SetUp() override
    {
        PhysFsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(path()));
    }

    void TearDown() override
    {
        g_particles.terminate();
        g_resources.removeSearchPath(path());
        PhysFsTest::TearDown();
    }

    // Log notifications may travel through the logic dispatcher.
    const std::vector<std::string>& errors()
    {
        // Without the poll, a message just logged could still be queued and be missed. The result
        // refers to the live list, so a later clearErrors() empties it for the caller too.
        g_dispatcher.poll();
        return m_errors;
    }

    void clearErrors()
    {
        // Polled before clearing, so that a message still in the queue is dropped now and doesn't
        // turn up as an error of the next case.
        g_dispatcher.poll();
        m_errors.clear();
    }

    // Writes the text as a document and imports it under its name without extension, which the
    // manager completes. Reusing a name overwrites the earlier file, so the loops below can import
    // "doc" or "mode" again and again. The result is that of the import; callers check it
    // themselves.
    bool import(const std::string& name, const std::string& text)
    {
        makeFile(name + ".ztps", text);
        return g_particles.importParticle(name);
    }

    // Looks up a registered type for reading. The reference stays valid only while the registry
    // holds the type, so it must not be used after terminate() or after an import that replaces
    // that name.
    static const ParticleType& particle(const std::string& name)
    {
        static const ParticleType none;
        const ParticleTypePtr type = g_particles.getParticleType(name);
        // A fatal ASSERT can't be used in a function that returns a value. The check only records
        // the failure, and the default-constructed type returned below lets the caller go on
        // without touching a null pointer.
        EXPECT_TRUE(type) << "no particle type '" << name << "'";
        return type ? *type : none;
    }
};

} // namespace

TEST_F(ParticleDocumentTest, DocumentsWithWrongValuesFailWithTheirReasonAndRegisterNothingOfTheBadDefinition)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* error; // nullptr: the document loads
    };
    // Colours and stops must come in equal numbers. A document that gives only one of the two
    // lists is measured against the default of one entry for the other: two colours against one
    // stop fail, and so do two stops against one colour. Blanks inside rgb(...) don't split the
    // list, so the second row counts two colours. The rows with bad words keep the counts equal,
    // as with "red blurple" and two stops, so that only the cast can fail.
    const Case cases[] = {
        { "two colours with their stops", "Particle\n  name: p\n  colors: white red\n  colors-stops: 0 0.5\n", nullptr },
        { "functional colours hold blanks", "Particle\n  name: p\n  colors: rgb(1, 2, 3) #ff000080\n  colors-stops: 0 1\n",
            nullptr },
        { "two colours, no stops", "Particle\n  name: p\n  colors: white red\n",
            "particle colors must be equal to colorstops-1" },
        { "more stops than colours", "Particle\n  name: p\n  colors-stops: 0 0.5\n",
            "particle colors must be equal to colorstops-1" },
        { "a velocity that is no number", "Particle\n  name: p\n  velocity: fast\n",
            "failed to cast node value 'fast' to type 'float'" },
        { "a number beyond float's range", "Particle\n  name: p\n  duration: 1000000000000000000000000000000000000000000\n",
            "is not a finite number" },
        { "a word that is no colour", "Particle\n  name: p\n  colors: red blurple\n  colors-stops: 0 1\n",
            "failed to cast 'blurple' in node value 'red blurple' to type 'Color'" },
        { "a hexadecimal colour with bad digits", "Particle\n  name: p\n  colors: #zz0000\n",
            "failed to cast '#zz0000'" },
        { "a stop that is no number", "Particle\n  name: p\n  colors: red blue\n  colors-stops: 0 half\n",
            "failed to cast 'half' in node value '0 half' to type 'float'" },
        { "a size of one number", "Particle\n  name: p\n  size: 32\n", "failed to cast node value '32'" },
        { "a size multiplier of one number", "Particle\n  name: p\n  random-size-multiplier: 2\n",
            "failed to cast node value '2'" },
        { "bad indentation", "Particle\n  name: p\n   size: 3 3\n", "must indent every 2 spaces" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearErrors();
        const bool loaded = import("doc", c.text);
        if (!c.error) {
            EXPECT_TRUE(loaded);
            // The streamed text is evaluated only when the check fails, so back() is never called
            // on an empty list.
            EXPECT_TRUE(errors().empty()) << errors().back();
            EXPECT_TRUE(g_particles.getParticleType("p"));
        } else {
            EXPECT_FALSE(loaded);
            // One failed import logs exactly one line. The check is fatal because the lines below
            // index the list.
            ASSERT_EQ(errors().size(), 1u);
            // The message carries the name as passed to importParticle, without the extension.
            EXPECT_THAT(errors()[0], testing::StartsWith("Could not load particles file doc: "));
            EXPECT_THAT(errors()[0], HasSubstr(c.error));
            // The name comes before the bad value in these documents, yet nothing is found under
            // it: a type is registered only after its whole definition has been read.
            EXPECT_FALSE(g_particles.getParticleType("p"));
        }
        // Empties the registries between cases. Otherwise the "p" of a case that loads would still
        // be found by the next one, which expects none. Importing works again straight after this
        // call.
        g_particles.terminate();
    }
}

TEST_F(ParticleDocumentTest, MissingFileIsLoggedAndNothingIsRegistered)
{
    EXPECT_FALSE(g_particles.importParticle("nowhere"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], testing::StartsWith("Could not load particles file nowhere: "));
    EXPECT_TRUE(g_particles.getParticleTypes().empty());
    EXPECT_TRUE(g_particles.getEffectsTypes().empty());
}

TEST_F(ParticleDocumentTest, DefinitionsBeforeAFailureStayAndThoseAfterItAreNotRead)
{
    // The import returns false although part of the document took effect: "a" and "e" are
    // registered as they are read, the velocity of "b" stops the reading, and "c" is never
    // reached. A caller can't take a false result to mean that the registries are unchanged.
    EXPECT_FALSE(import("mixed", "Particle\n  name: a\nEffect\n  name: e\nParticle\n  name: b\n  velocity: x\n"
                                 "Particle\n  name: c\n"));
    EXPECT_TRUE(g_particles.getParticleType("a"));
    EXPECT_TRUE(g_particles.getEffectType("e"));
    EXPECT_FALSE(g_particles.getParticleType("b"));
    EXPECT_FALSE(g_particles.getParticleType("c"));
}

TEST_F(ParticleDocumentTest, ParticleTypeDefaults)
{
    ASSERT_TRUE(import("defaults", "Particle\n  name: plain\n"));
    const ParticleType& type = particle("plain");
    // One default colour and one default stop, so a definition that gives neither list meets the
    // rule of equal counts.
    ASSERT_EQ(type.getColors().size(), 1u);
    EXPECT_EQ(type.getColors()[0].rgba(), 0x80FFFFFFu);
    EXPECT_EQ(type.getColorStops(), std::vector<float>{ 0.f });
    EXPECT_EQ(type.getStartSize(), Size(32, 32));
    EXPECT_EQ(type.getFinalSize(), Size(32, 32));
    EXPECT_EQ(type.getSizeMultiplier().min, 1.f);
    EXPECT_EQ(type.getSizeMultiplier().max, 1.f);
    EXPECT_EQ(type.getPositionRadius().min, 0.f);
    EXPECT_EQ(type.getPositionRadius().max, 3.f);
    // The untouched angle bounds keep the raw number 360, not 2π.
    EXPECT_EQ(type.getPositionAngle().max, 360.f);
    EXPECT_EQ(type.getVelocityAngle().max, 360.f);
    EXPECT_EQ(type.getAccelerationAngle().max, 360.f);
    EXPECT_EQ(type.getVelocity().min, 32.f);
    EXPECT_EQ(type.getVelocity().max, 64.f);
    EXPECT_EQ(type.getAcceleration().min, 32.f);
    EXPECT_EQ(type.getAcceleration().max, 64.f);
    EXPECT_EQ(type.getDuration().min, 0.f);
    EXPECT_EQ(type.getDuration().max, 10.f);
    EXPECT_EQ(type.getIgnorePhysicsAfter(), -1.f);
    EXPECT_EQ(type.getCompositionMode(), CompositionMode::NORMAL);
    EXPECT_FALSE(type.getTexture());
}

TEST_F(ParticleDocumentTest, KeysSetTheirFieldsInOrderAndAnglesBecomeRadians)
{
    // Keys are applied in the order of the text. A plain key sets both bounds and a min- or max-
    // key only its own, so "velocity: 5" followed by "max-velocity: 7" gives 5 to 7; the other way
    // round, the plain key would overwrite the 7. The unknown key at the end is passed over
    // without failing the import.
    ASSERT_TRUE(import("keys", "Particle\n"
                               "  name: spark\n"
                               "  position-angle: 90\n"
                               "  min-velocity-angle: 180\n"
                               "  max-velocity-angle: 45\n"
                               "  acceleration-angle: 10\n"
                               "  max-acceleration-angle: 20\n"
                               "  velocity: 5\n"
                               "  max-velocity: 7\n"
                               "  min-acceleration: 1\n"
                               "  position-radius: 4\n"
                               "  duration: 2.5\n"
                               "  min-duration: 1\n"
                               "  ignore-physics-after: 0.5\n"
                               "  size: 8 6\n"
                               "  final-size: 2 1\n"
                               "  random-size-multiplier: 0.5 1.5\n"
                               "  colors: red blue green\n"
                               "  colors-stops: 0 0.25 0.75\n"
                               "  composition-mode: addition\n"
                               "  unknown-key: whatever\n"));
    const ParticleType& type = particle("spark");
    EXPECT_FLOAT_EQ(type.getPositionAngle().min, 90 * DEGREE);
    EXPECT_FLOAT_EQ(type.getPositionAngle().max, std::numbers::pi_v<float> / 2);
    // The bounds are kept as given: a minimum of 180 degrees above a maximum of 45 is neither
    // swapped nor refused.
    EXPECT_FLOAT_EQ(type.getVelocityAngle().min, 180 * DEGREE);
    EXPECT_FLOAT_EQ(type.getVelocityAngle().max, 45 * DEGREE);
    EXPECT_FLOAT_EQ(type.getAccelerationAngle().min, 10 * DEGREE);
    EXPECT_FLOAT_EQ(type.getAccelerationAngle().max, 20 * DEGREE);
    EXPECT_EQ(type.getVelocity().min, 5.f);
    EXPECT_EQ(type.getVelocity().max, 7.f);
    EXPECT_EQ(type.getAcceleration().min, 1.f);
    // Only the minimum was given, so the maximum still has its default of 64.
    EXPECT_EQ(type.getAcceleration().max, 64.f);
    EXPECT_EQ(type.getPositionRadius().min, 4.f);
    EXPECT_EQ(type.getPositionRadius().max, 4.f);
    // "duration: 2.5" set both bounds and "min-duration: 1" then lowered the first.
    EXPECT_EQ(type.getDuration().min, 1.f);
    EXPECT_EQ(type.getDuration().max, 2.5f);
    EXPECT_EQ(type.getIgnorePhysicsAfter(), 0.5f);
    EXPECT_EQ(type.getStartSize(), Size(8, 6));
    EXPECT_EQ(type.getFinalSize(), Size(2, 1));
    EXPECT_EQ(type.getSizeMultiplier().min, 0.5f);
    EXPECT_EQ(type.getSizeMultiplier().max, 1.5f);
    ASSERT_EQ(type.getColors().size(), 3u);
    EXPECT_EQ(type.getColors()[0].rgba(), Color::red.rgba());
    EXPECT_EQ(type.getColors()[1].rgba(), Color::blue.rgba());
    EXPECT_EQ(type.getColors()[2].rgba(), Color::green.rgba());
    EXPECT_EQ(type.getColorStops(), (std::vector<float>{ 0.f, 0.25f, 0.75f }));
    EXPECT_EQ(type.getCompositionMode(), CompositionMode::ADD);
}

TEST_F(ParticleDocumentTest, CompositionModeNames)
{
    // Names are matched exactly, including their case: "Addition" is not "addition". A name that
    // isn't recognised, such as "replace", gives NORMAL and doesn't fail the import.
    const std::pair<const char*, CompositionMode> cases[] = {
        { "normal", CompositionMode::NORMAL },
        { "multiply", CompositionMode::MULTIPLY },
        { "addition", CompositionMode::ADD },
        { "replace", CompositionMode::NORMAL },
        { "Addition", CompositionMode::NORMAL },
    };
    for (const auto& [text, mode] : cases) {
        // Each round defines "m" again, so the check also needs the new definition to replace the
        // old one: after "addition", the round for "replace" must read NORMAL and not the ADD left
        // from before.
        ASSERT_TRUE(import("mode", std::string("Particle\n  name: m\n  composition-mode: ") + text + "\n"));
        EXPECT_EQ(particle("m").getCompositionMode(), mode) << text;
    }
}

TEST_F(ParticleDocumentTest, EffectTypesKeepNameDescriptionAndTheirNodeAndLaterDocumentsReplaceThem)
{
    // Three top-level nodes in one document: the unknown "Bogus" is skipped without an error, and
    // the effect without a name is registered all the same, which makes two effect types in all.
    ASSERT_TRUE(import("first", "Effect\n  name: fire\n  description: first\n  System\n    Emitter\n"
                                "Bogus\n  name: ignored\nEffect\n  description: no name\n"));
    ParticleEffectTypePtr fire = g_particles.getEffectType("fire");
    ASSERT_TRUE(fire);
    EXPECT_EQ(fire->getDescription(), "first");
    // The effect type keeps its document node, because its systems are read from there when an
    // effect is created, not at import.
    ASSERT_TRUE(fire->getNode());
    EXPECT_TRUE(fire->getNode()->get("System"));
    EXPECT_EQ(g_particles.getEffectType("")->getDescription(), "no name");
    EXPECT_EQ(g_particles.getEffectsTypes().size(), 2u);

    ASSERT_TRUE(import("second", "Effect\n  name: fire\n  description: second\n"));
    // Looked up anew, since the variable fire still holds the first definition. The count below
    // stays at 2 because the name was replaced and not added again.
    EXPECT_EQ(g_particles.getEffectType("fire")->getDescription(), "second");
    EXPECT_EQ(g_particles.getEffectsTypes().size(), 2u);
}

TEST_F(ParticleDocumentTest, NamesAreCompletedWithTheExtensionUnlessTheyEndInIt)
{
    makeFile("fx/smoke.ztps", "Particle\n  name: smoke\n");
    // Only the end of the name decides. "fx/ash.ztps.ztps" already ends in the extension and is
    // opened as it stands, while "fx/smoke" gets it added. A leading slash makes no difference,
    // and importing the same file a second time succeeds.
    makeFile("fx/ash.ztps.ztps", "Particle\n  name: ash\n");
    EXPECT_TRUE(g_particles.importParticle("fx/smoke"));
    EXPECT_TRUE(g_particles.importParticle("/fx/smoke.ztps"));
    EXPECT_TRUE(g_particles.importParticle("fx/ash.ztps.ztps"));
    EXPECT_TRUE(g_particles.getParticleType("smoke"));
    EXPECT_TRUE(g_particles.getParticleType("ash"));
}

TEST_F(ParticleDocumentTest, EffectErrorsSurfaceWhenTheEffectIsCreated)
{
    struct Case
    {
        const char* name;
        // Inserted below a "System" line that is indented by 2 spaces, so its own lines start at 4
        // and their keys at 6.
        const char* system;
        const char* error;
    };
    // The rows with a bad number for an emitter name the existing type "dot", so that the missing
    // type can't be the reason for the failure. The affector rows need no particle type at all.
    const Case cases[] = {
        { "an emitter without particle type", "    Emitter\n      burst-count: 3\n",
            "emitter didn't provide a valid particle type" },
        { "an emitter naming an unknown type", "    Emitter\n      particle-type: nothing\n",
            "emitter didn't provide a valid particle type" },
        { "a burst count that is no integer", "    Emitter\n      particle-type: dot\n      burst-count: many\n",
            "failed to cast node value 'many' to type 'int'" },
        { "a position of one number", "    Emitter\n      particle-type: dot\n      position: 3\n",
            "failed to cast node value '3'" },
        { "a gravity that is no number", "    GravityAffector\n      gravity: strong\n",
            "failed to cast node value 'strong' to type 'float'" },
        { "a repel flag that is no boolean", "    AttractionAffector\n      repelish: maybe\n",
            "failed to cast node value 'maybe' to type 'bool'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearErrors();
        // The effect comes before the particle type it uses: types are looked up at creation.
        ASSERT_TRUE(import("effects", std::string("Effect\n  name: broken\n  System\n") + c.system + "Particle\n  name: dot\n"));
        // The import above succeeded with the bad value in place; it is first read here, and the
        // failure comes back as a null effect with one logged line. The registries aren't emptied
        // between cases, as each import replaces "broken" and "dot".
        EXPECT_FALSE(g_particles.createEffect("broken"));
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], testing::StartsWith("Failed to create effect 'broken': "));
        EXPECT_THAT(errors()[0], HasSubstr(c.error));
        // A failed effect must not stay in the list of live effects.
        EXPECT_TRUE(g_particles.getEffects().empty());
    }

    clearErrors();
    EXPECT_FALSE(g_particles.createEffect("unknown"));
    ASSERT_EQ(errors().size(), 1u);
    // Compared whole, because this message has no variable detail beyond the name.
    EXPECT_EQ(errors()[0], "Failed to create effect 'unknown': effect type not found");
}

TEST_F(ParticleDocumentTest, SystemsReadEmittersAndTheTwoAffectorKinds)
{
    // The first system mixes known nodes with two unknown ones, "WindAffector" and "Cloud", which
    // are skipped: one emitter and two affectors must remain. Its gravity node has no keys and so
    // shows the defaults, while the one in the second system sets each of its values. The particle
    // type again follows the effect that uses it.
    ASSERT_TRUE(import("full", "Effect\n"
                               "  name: storm\n"
                               "  System\n"
                               "    Emitter\n"
                               "      position: 4 -2\n"
                               "      duration: 3\n"
                               "      delay: 0.5\n"
                               "      burst-rate: 4\n"
                               "      burst-count: 7\n"
                               "      particle-type: rain\n"
                               "    GravityAffector\n"
                               "    AttractionAffector\n"
                               "      position: 10 20\n"
                               "      acceleration: 5\n"
                               "      velocity-reduction-percent: 12.5\n"
                               "      repelish: true\n"
                               "    WindAffector\n"
                               "    Cloud\n"
                               "  System\n"
                               "    GravityAffector\n"
                               "      angle: 90\n"
                               "      gravity: 2\n"
                               "      delay: 1\n"
                               "      duration: 4\n"
                               "Particle\n"
                               "  name: rain\n"));
    const ParticleEffectPtr effect = g_particles.createEffect("storm");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->getEffectType(), g_particles.getEffectType("storm"));
    ASSERT_EQ(effect->getSystems().size(), 2u);

    // References into the effect, valid while the variable effect holds it.
    const ParticleSystem& first = *effect->getSystems()[0];
    ASSERT_EQ(first.getEmitters().size(), 1u);
    const ParticleEmitter& emitter = *first.getEmitters()[0];
    EXPECT_EQ(emitter.getPosition(), Point(4, -2));
    EXPECT_EQ(emitter.getDuration(), 3.f);
    EXPECT_EQ(emitter.getDelay(), 0.5f);
    EXPECT_EQ(emitter.getBurstRate(), 4.f);
    EXPECT_EQ(emitter.getBurstCount(), 7);
    EXPECT_EQ(emitter.getParticleType(), g_particles.getParticleType("rain"));
    ASSERT_EQ(first.getAffectors().size(), 2u);
    // Affectors keep the order of the document, so the index tells which node each came from. The
    // cast gives null for another kind, which the check after it catches before the pointer is
    // used.
    const auto* gravity = dynamic_cast<const GravityAffector*>(first.getAffectors()[0].get());
    ASSERT_TRUE(gravity);
    // The default direction is 270 degrees, already converted to radians like an angle read from a
    // document.
    EXPECT_FLOAT_EQ(gravity->getAngle(), 270 * DEGREE);
    EXPECT_FLOAT_EQ(gravity->getGravity(), 9.8f);
    EXPECT_EQ(gravity->getDelay(), 0.f);
    EXPECT_EQ(gravity->getDuration(), -1.f);
    const auto* attraction = dynamic_cast<const AttractionAffector*>(first.getAffectors()[1].get());
    ASSERT_TRUE(attraction);
    EXPECT_EQ(attraction->getPosition(), Point(10, 20));
    EXPECT_EQ(attraction->getAcceleration(), 5.f);
    EXPECT_EQ(attraction->getVelocityReductionPercent(), 12.5f);
    EXPECT_TRUE(attraction->isRepelling());

    const ParticleSystem& second = *effect->getSystems()[1];
    EXPECT_TRUE(second.getEmitters().empty());
    ASSERT_EQ(second.getAffectors().size(), 1u);
    const auto* turned = dynamic_cast<const GravityAffector*>(second.getAffectors()[0].get());
    ASSERT_TRUE(turned);
    EXPECT_FLOAT_EQ(turned->getAngle(), 90 * DEGREE);
    EXPECT_EQ(turned->getGravity(), 2.f);
    EXPECT_EQ(turned->getDelay(), 1.f);
    EXPECT_EQ(turned->getDuration(), 4.f);

    // A second document adds to the registries without clearing them. Its affector has no keys, so
    // the checks below show the defaults of an attraction.
    ASSERT_TRUE(import("attraction", "Effect\n  name: pull\n  System\n    AttractionAffector\n"));
    const ParticleEffectPtr pull = g_particles.createEffect("pull");
    ASSERT_TRUE(pull);
    const auto* defaults = dynamic_cast<const AttractionAffector*>(pull->getSystems()[0]->getAffectors()[0].get());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->getPosition(), Point(0, 0));
    EXPECT_EQ(defaults->getAcceleration(), 32.f);
    EXPECT_EQ(defaults->getVelocityReductionPercent(), 0.f);
    EXPECT_FALSE(defaults->isRepelling());
}

TEST_F(ParticleDocumentTest, EveryEffectDrawsItsOwnAffectorTimingsWithinTheBounds)
{
    // The delay bounds are given the wrong way round on purpose of the check below: with a minimum
    // of 2 and a maximum of 1, the values must still fall between 1 and 2. The duration bounds are
    // in order.
    ASSERT_TRUE(import("timings", "Effect\n  name: gust\n  System\n    GravityAffector\n"
                                  "      min-delay: 2\n      max-delay: 1\n      min-duration: 3\n      max-duration: 5\n"));
    // The engine is shared with other code, so a fixed seed makes the draws the same whichever
    // tests ran before.
    stdext::randomEngine().seed(7);
    std::vector<float> delays;
    for (int i = 0; i < 20; ++i) {
        const ParticleEffectPtr effect = g_particles.createEffect("gust");
        ASSERT_TRUE(effect);
        const ParticleAffector& affector = *effect->getSystems()[0]->getAffectors()[0];
        EXPECT_GE(affector.getDelay(), 1.f);
        EXPECT_LE(affector.getDelay(), 2.f);
        EXPECT_GE(affector.getDuration(), 3.f);
        EXPECT_LE(affector.getDuration(), 5.f);
        delays.push_back(affector.getDelay());
    }
    // The set drops repeated values. Had the delay been drawn once at import, all 20 effects would
    // share it and the set would hold 1 value; more than 10 shows that each creation draws again,
    // with room for chance repeats.
    EXPECT_GT(std::set<float>(delays.begin(), delays.end()).size(), 10u);
}
