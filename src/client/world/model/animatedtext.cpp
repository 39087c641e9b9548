/*
 * Gives a floating map text its look, its lifetime and the rule by which later numbers are added
 * to it. The constructor starts the timer and onAppear restarts it on placement; merge measures
 * the text's age from there. Removal is scheduled on placement, so a merge changes the number
 * without prolonging the stay.
 */
#include "client/world/model/animatedtext.h"

#include <charconv>

#include "client/data/gameconfig.h"
#include "client/world/model/map.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"

namespace {

// Frame rate under which the client shortens what it shows.
constexpr uint16_t LOW_FPS = 58;
// A text on the map takes in numbers for this share of its duration.
constexpr double MERGE_WINDOW_DIVISOR = 2.5;

// The whole text must be a number that fits 32 bits: "-25" passes, while "", "+25" and "25!" do
// not.
bool readNumber(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

} // namespace

AnimatedText::AnimatedText()
{
    m_cachedText.setFont(g_gameConfig.getAnimatedTextFont());
    m_cachedText.setAlign(Fw::AlignLeft);
    m_animationTimer.start = g_clock.millis();
}

AnimatedText::AnimatedText(const std::string& text, uint8_t color) :
    AnimatedText()
{
    m_color = Color::from8bit(color);
    m_cachedText.setText(text);
}

AnimatedText::~AnimatedText() = default;

int AnimatedText::getDisplayDuration()
{
    int duration = g_gameConfig.getAnimatedTextDuration();
    const uint16_t fps = g_app.getFps();
    // At 40 frames with a cap of 60, 1000 ms become 500; at 58 frames they stay 1000.
    if (g_app.isOptimizing() && g_app.getMaxFps() >= fps && fps < LOW_FPS)
        duration /= 2;
    return duration;
}

void AnimatedText::onAppear(const Position& position)
{
    m_position = position;
    m_animationTimer.start = g_clock.millis();
    m_animationTimer.stopped = false;
    // The event's shared pointer keeps the text alive until its removal.
    auto self = std::static_pointer_cast<AnimatedText>(shared_from_this());
    g_mapDispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME, [self] { g_map.removeAnimatedText(self); }, getDisplayDuration());
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (!other || other->m_color.rgba() != m_color.rgba() || other->m_cachedText.getFont() != m_cachedText.getFont())
        return false;
    const double age = static_cast<double>(g_clock.millis() - m_animationTimer.start);
    // A duration of 1000 ms takes in numbers for 400 ms; the halving for low frame rates plays no
    // part.
    if (age > g_gameConfig.getAnimatedTextDuration() / MERGE_WINDOW_DIVISOR)
        return false;

    int32_t mine = 0;
    int32_t theirs = 0;
    if (!readNumber(getText(), mine) || !readNumber(other->getText(), theirs))
        return false;

    // Summed in 64 bits, as two int32_t values can overflow 32.
    const std::string sum = std::to_string(int64_t{ mine } + theirs);
    if (sum != getText()) {
        m_cachedText.setText(sum);
        if (m_cachedText.getFont())
            m_cachedText.update();
    }
    return true;
}
