/*
 * Builds, times and draws the text of speech on the map. Each accepted message gets an expiry and
 * is joined with the others into one cached, coloured text. A single scheduled event serves the
 * oldest message; when it fires, that message goes and the event is set again for the next one.
 * Once the queue runs empty, the map is asked to remove the text.
 */
#include "client/world/model/statictext.h"

#include <algorithm>

#include "client/data/gameconfig.h"
#include "client/world/model/map.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"

namespace {

// Message modes of speech.
enum : uint8_t
{
    ModeSay = 1,
    ModeWhisper = 2,
    ModeYell = 3,
    ModeMonsterSay = 34,
    ModeMonsterYell = 35,
    ModeBarkLow = 43,
    ModeBarkLoud = 44,
    ModePrivateFrom = 9,
    ModeNpcFrom = 10,
    ModeNpcFromStartBlock = 51,
};

// Frame rate under which the client shortens what it shows.
constexpr uint16_t LOW_FPS = 58;

// Packs red into the lowest byte and alpha into the highest: (254, 101, 0) becomes 0xFF0065FE.
// Each component must stay within 255 or it spills into its neighbour.
constexpr Color opaque(uint32_t r, uint32_t g, uint32_t b)
{
    return Color(r | g << 8 | b << 16 | 0xFFu << 24);
}

constexpr Color SPEECH_COLOR = opaque(239, 239, 0);
constexpr Color MONSTER_COLOR = opaque(254, 101, 0);
constexpr Color NPC_COLOR = opaque(95, 247, 247);

bool isLoud(uint8_t mode)
{
    return mode == ModeYell || mode == ModeMonsterYell || mode == ModeBarkLow;
}

bool isFrameRateLow()
{
    const uint16_t fps = g_app.getFps();
    return g_app.isOptimizing() && fps < LOW_FPS && fps <= (g_app.getMaxFps() & 0xFF);
}

} // namespace

StaticText::StaticText()
{
    m_cachedText.setFont(g_gameConfig.getStaticTextFont());
    m_cachedText.setAlign(Fw::AlignCenter);
}

StaticText::~StaticText()
{
    if (m_updateEvent)
        m_updateEvent->cancel();
}

bool StaticText::addMessage(std::string_view name, uint8_t mode, std::string_view text)
{
    if (!m_messages.empty()) {
        if (name != m_name || mode != m_mode)
            return false;
        if (m_messages.size() > MAX_MESSAGES) {
            m_messages.pop_front();
            // The pending event was timed for the message just dropped. Left running, it would
            // remove the next message too early, so it is cancelled and a new one is set below.
            if (m_updateEvent) {
                m_updateEvent->cancel();
                m_updateEvent = nullptr;
            }
        }
    } else {
        m_name = name;
        m_mode = mode;
    }

    // The configured minimum applies before the factors below, so a short text at a low frame rate
    // can last half the minimum. A loud message at a low frame rate keeps its plain duration.
    int64_t duration = std::max<int64_t>(int64_t{ g_gameConfig.getStaticDurationPerCharacter() } * static_cast<int64_t>(text.length()),
        g_gameConfig.getMinStaticTextDuration());
    if (isLoud(mode))
        duration *= 2;
    if (isFrameRateLow())
        duration /= 2;

    // Pushed before scheduleUpdate, which reads the front of the queue and needs at least one
    // message.
    m_messages.push_back({ std::string(text), g_clock.millis() + duration });
    compose();
    if (!m_updateEvent)
        scheduleUpdate();
    return true;
}

void StaticText::scheduleUpdate()
{
    // A short message behind a long one may already have expired when it reaches the front:
    // expiries 5000 and 4000 give the second a delay of 0, not -1000.
    const int64_t delay = std::max<int64_t>(m_messages.front().expiry - g_clock.millis(), 0);
    // The event holds a shared pointer so that the text outlives the wait; the object must
    // therefore be owned by one already.
    auto self = std::static_pointer_cast<StaticText>(shared_from_this());
    m_updateEvent = g_dispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME, [self] { self->update(); }, static_cast<int32_t>(std::min<int64_t>(delay, INT32_MAX)));
}

void StaticText::update()
{
    // A null event is how addMessage knows that none is pending, so the fired one is forgotten
    // first.
    m_updateEvent = nullptr;
    if (!m_messages.empty())
        m_messages.pop_front();
    if (!m_messages.empty()) {
        compose();
        scheduleUpdate();
        return;
    }
    auto self = std::static_pointer_cast<StaticText>(shared_from_this());
    g_mapDispatcher.addEvent([self] { g_map.removeStaticText(self); });
}

void StaticText::compose()
{
    std::string text;
    switch (m_mode) {
    case ModeSay:
        text = m_name + " says:\n";
        m_color = SPEECH_COLOR;
        break;
    case ModeWhisper:
        text = m_name + " whispers:\n";
        m_color = SPEECH_COLOR;
        break;
    case ModeYell:
        text = m_name + " yells:\n";
        m_color = SPEECH_COLOR;
        break;
    case ModePrivateFrom:
    case ModeMonsterSay:
    case ModeMonsterYell:
    case ModeBarkLow:
    case ModeBarkLoud:
        m_color = MONSTER_COLOR;
        break;
    case ModeNpcFrom:
    case ModeNpcFromStartBlock:
        text = m_name + " says:\n";
        m_color = NPC_COLOR;
        break;
    // An unknown mode gets no heading and keeps the colour the text had.
    default:
        g_logger.warning("Unknown speak type: {}", m_mode);
        break;
    }

    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (i > 0)
            text += "\n";
        text += m_messages[i].text;
    }

    if (text != m_cachedText.getText())
        m_cachedText.setText(text);
    if (const auto& font = m_cachedText.getFont())
        m_cachedText.setText(font->wrapText(text, WRAP_WIDTH));
}

void StaticText::setText(std::string_view text)
{
    m_cachedText.setText(text);
}

void StaticText::setFont(std::string_view fontName)
{
    m_cachedText.setFont(g_fonts.getFont(fontName));
}

void StaticText::drawText(const Point& dest, const Rect& bounds)
{
    if (m_cachedText.getFont())
        m_cachedText.update();
    const Size& size = m_cachedText.getTextSize();
    const float scale = g_app.getStaticTextScale();
    const int w = std::max(size.width(), 0);
    const int h = std::max(size.height(), 0);
    // At scale 1 a text of 100 by 28 starts at dest.x - 30 and dest.y - 23: centred 20 pixels
    // right of dest, its bottom 5 below. At scale 2 the offsets shrink to 10 and 2.
    const int x1 = dest.x + static_cast<int>(20 / scale) - w / 2;
    const int y1 = dest.y + static_cast<int>(5 / scale) - h;
    Rect rect(x1, y1, w, h);
    if (scale == 1.0f)
        rect.bind(bounds);
    m_cachedText.draw(rect, m_color);
}
