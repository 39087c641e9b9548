/*
 * Reads the look and motion of a particle from its document node and gets the texture ready for
 * drawing. load walks the keys once, passing most values to readers that throw on bad input. After
 * the loop it fills in missing colours and stops, checks that the two lists match, and only then
 * hands the texture to the main thread. Emitters later draw each particle's values from the ranges
 * stored here.
 */
#include "framework/graphics/particles/particletype.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "framework/core/cast.h"
#include "framework/core/exception.h"
#include "framework/core/point.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stringutils.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/particles/particlereader.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

using particles::readDegrees;
using particles::readFloat;

// The first number becomes min and the second max, so the pair (0.5, 1.5) scales sizes between
// half and one and a half. The two are not put in order.
ParticleType::Range readRange(const ZTMLNode& node)
{
    const auto pair = node.value<PointF>();
    if (!std::isfinite(pair.x) || !std::isfinite(pair.y))
        throw ZTMLException(node, stdext::format("node value '{}' is not a pair of finite numbers", node.rawValue()));
    return { pair.x, pair.y };
}

// Quotes both the failing item and the whole value, as one value can list several items.
[[noreturn]] void throwBadItem(const ZTMLNode& node, std::string_view item, std::string_view type)
{
    throw ZTMLException(node, stdext::format("failed to cast '{}' in node value '{}' to type '{}'", item, node.value(), type));
}

// Colours stand apart by white space, but a functional form such as "rgb(1, 2, 3)" has blanks
// of its own, so the colour reader decides where each one ends.
std::vector<Color> readColors(const ZTMLNode& node)
{
    const std::string text = node.value();
    std::istringstream in(text);
    // Keeps number parsing independent of the program's global locale.
    in.imbue(std::locale::classic());
    std::vector<Color> colors;
    while (true) {
        in >> std::ws;
        // An empty value or trailing blanks end the list here without an error.
        if (in.eof())
            break;
        // Where this item starts, needed for the error text and to notice a read that consumed
        // nothing.
        const auto begin = static_cast<size_t>(in.tellg());
        // Runs to the next blank or, without one, to the end, since substr clamps the length. In
        // "red blurple" an item starting at offset 4 is quoted as "blurple"; a broken "rgb(1, 2"
        // is quoted as "rgb(1,".
        const auto item = [&] { return std::string_view(text).substr(begin, text.find_first_of(" \t", begin) - begin); };
        Color color;
        try {
            in >> color;
        } catch (const std::exception&) {
            throwBadItem(node, item(), "Color");
        }
        // A bad colour may show as an exception or as the fail bit, so both are handled. A read
        // that consumed nothing counts as an error too, or the loop would never end. The position
        // is compared only short of the end, because tellg on a stream at its end fails and gives
        // -1.
        if (in.fail() || (!in.eof() && static_cast<size_t>(in.tellg()) == begin))
            throwBadItem(node, item(), "Color");
        colors.push_back(color);
    }
    return colors;
}

std::vector<float> readStops(const ZTMLNode& node)
{
    std::vector<float> stops;
    for (const std::string& item : stdext::split(node.value(), " \t")) {
        double value = 0;
        // Tested as a float, since 1e40 is a finite double but infinite once narrowed.
        if (!stdext::cast(item, value) || !std::isfinite(static_cast<float>(value)))
            throwBadItem(node, item, "float");
        stops.push_back(static_cast<float>(value));
    }
    return stops;
}

// The OpenGL object exists only on the main thread: made now when this is the main thread
// (posting to g_mainDispatcher runs at once there), else when the main loop gets to it.
void prepareTexture(const TexturePtr& texture)
{
    // The lambda holds its own TexturePtr, so the texture stays alive until the main thread gets
    // to the event.
    g_mainDispatcher.addEvent([texture] {
        if (g_graphics.isLoaded())
            texture->create();
        texture->setSmooth(true);
        // Only with an OpenGL object: a mipmap flag without the mipmaps would leave it unusable.
        if (texture->getId() != 0)
            texture->buildHardwareMipmaps();
    });
}

} // namespace

void ParticleType::load(const ZTMLNodePtr& node)
{
    // Later keys overwrite earlier ones, so order matters: "velocity" 50 and then "min-velocity"
    // 20 gives 20 to 50, while the reverse order gives 50 to 50. A bound without a key keeps its
    // default: "max-duration" 4 alone gives 0 to 4. Unknown keys are ignored.
    for (const ZTMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        const ZTMLNode& value = *child;
        if (tag == "name")
            m_name = value.value();
        else if (tag == "position-radius")
            m_positionRadius.min = m_positionRadius.max = readFloat(value);
        else if (tag == "min-position-radius")
            m_positionRadius.min = readFloat(value);
        else if (tag == "max-position-radius")
            m_positionRadius.max = readFloat(value);
        else if (tag == "position-angle")
            m_positionAngle.min = m_positionAngle.max = readDegrees(value);
        else if (tag == "min-position-angle")
            m_positionAngle.min = readDegrees(value);
        else if (tag == "max-position-angle")
            m_positionAngle.max = readDegrees(value);
        else if (tag == "velocity")
            m_velocity.min = m_velocity.max = readFloat(value);
        else if (tag == "min-velocity")
            m_velocity.min = readFloat(value);
        else if (tag == "max-velocity")
            m_velocity.max = readFloat(value);
        else if (tag == "velocity-angle")
            m_velocityAngle.min = m_velocityAngle.max = readDegrees(value);
        else if (tag == "min-velocity-angle")
            m_velocityAngle.min = readDegrees(value);
        else if (tag == "max-velocity-angle")
            m_velocityAngle.max = readDegrees(value);
        else if (tag == "acceleration")
            m_acceleration.min = m_acceleration.max = readFloat(value);
        else if (tag == "min-acceleration")
            m_acceleration.min = readFloat(value);
        else if (tag == "max-acceleration")
            m_acceleration.max = readFloat(value);
        else if (tag == "acceleration-angle")
            m_accelerationAngle.min = m_accelerationAngle.max = readDegrees(value);
        else if (tag == "min-acceleration-angle")
            m_accelerationAngle.min = readDegrees(value);
        else if (tag == "max-acceleration-angle")
            m_accelerationAngle.max = readDegrees(value);
        else if (tag == "duration")
            m_duration.min = m_duration.max = readFloat(value);
        else if (tag == "min-duration")
            m_duration.min = readFloat(value);
        else if (tag == "max-duration")
            m_duration.max = readFloat(value);
        else if (tag == "ignore-physics-after")
            m_ignorePhysicsAfter = readFloat(value);
        else if (tag == "size")
            m_startSize = m_finalSize = value.value<Size>();
        else if (tag == "start-size")
            m_startSize = value.value<Size>();
        else if (tag == "final-size")
            m_finalSize = value.value<Size>();
        else if (tag == "random-size-multiplier")
            m_sizeMultiplier = readRange(value);
        else if (tag == "colors")
            m_colors = readColors(value);
        else if (tag == "colors-stops")
            m_colorStops = readStops(value);
        else if (tag == "texture")
            loadTexture(child);
        else if (tag == "composition-mode") {
            // An unrecognised word leaves the mode as it was, NORMAL unless an earlier key changed
            // it.
            const std::string mode = value.value();
            if (mode == "normal")
                m_compositionMode = CompositionMode::NORMAL;
            else if (mode == "multiply")
                m_compositionMode = CompositionMode::MULTIPLY;
            else if (mode == "addition")
                m_compositionMode = CompositionMode::ADD;
        }
    }

    // A node with neither list ends up with one colour and one stop at 0, which passes the check
    // below.
    if (m_colors.empty())
        m_colors.emplace_back(0x80FFFFFFu);
    if (m_colorStops.empty())
        m_colorStops.push_back(0.f);
    // Two colours without stops fail here, as 2 is compared with the single default stop; one
    // colour without stops passes.
    if (m_colors.size() != m_colorStops.size())
        throw stdext::exception("particle colors must be equal to colorstops-1");

    // Comes after the checks, so a definition that throws posts no work to the main thread.
    if (m_texture)
        prepareTexture(m_texture);
}

void ParticleType::loadTexture(const ZTMLNodePtr& node)
{
    // A file that cannot be read is logged by the texture manager; the particle is then drawn
    // as a plain rectangle.
    m_texture = g_textures.getTexture(node->value(), false);
    // Both pointers share one object. For a still or missing texture the animated one becomes
    // null, which also clears what an earlier "texture" key had set.
    m_animatedTexture = m_texture && m_texture->isAnimatedTexture() ? std::static_pointer_cast<AnimatedTexture>(m_texture)
                                                                    : nullptr;
}
