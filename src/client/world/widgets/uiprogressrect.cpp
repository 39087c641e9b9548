/*
 * Draws a percentage as a clock wipe and can drive that percentage from elapsed time. start() ends
 * an earlier run, notes the time and calls update(), which derives the percent from the clock,
 * reports it to Lua and schedules the next update until the duration is reached. A pending
 * m_updateEvent and m_running together describe a run, and stop() clears both. Lua handlers may
 * call start() or stop() from inside update(), so its steps are ordered around that.
 */
#include "client/world/widgets/uiprogressrect.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/scheduledevent.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/lua/luacalls.h"
#include "framework/ztml/ztmlnode.h"

UIProgressRect::UIProgressRect() = default;

UIProgressRect::~UIProgressRect() { stop(); }

void UIProgressRect::setPercent(float percent)
{
    // NaN from a script counts as 0: it would fail every comparison and reach the drawing.
    percent = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    if (percent == m_percent)
        return;
    m_percent = percent;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIProgressRect::showProgress(bool show)
{
    if (show == m_showProgress)
        return;
    m_showProgress = show;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIProgressRect::setPercentReverse(bool reverse)
{
    if (reverse == m_percentReverse)
        return;
    m_percentReverse = reverse;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

uint32_t UIProgressRect::getTimeElapsed() const
{
    if (!m_running)
        return std::min(m_duration, m_timeElapsed);
    // During a run the clock is read afresh, so the value can be ahead of the last update. A clock
    // set back gives 0, and the duration is the cap.
    const int64_t elapsed = std::max<int64_t>(0, g_clock.millis() - m_startTime);
    return static_cast<uint32_t>(std::min<int64_t>(m_duration, elapsed));
}

void UIProgressRect::stop()
{
    if (m_updateEvent) {
        m_updateEvent->cancel();
        m_updateEvent = nullptr;
    }
    if (m_running) {
        // The percent and elapsed time of the last update stay in place, and onProgressFinish is
        // not called. The cap matters when setDuration shortened the run midway.
        m_timeElapsed = std::min(m_duration, m_timeElapsed);
        m_running = false;
    }
}

void UIProgressRect::start()
{
    stop();

    // A zero duration finishes inside this call: both handlers run before start() returns, and no
    // event is scheduled.
    if (m_duration == 0) {
        setPercent(100.0f);
        if (m_showTime)
            setText("");
        callLuaField("onProgressUpdate", 100.0f, 0, 0.0);
        callLuaField("onProgressFinish");
        return;
    }

    // Must precede update(), which returns at once when not running.
    m_running = true;
    m_startTime = g_clock.millis();
    m_timeElapsed = 0;
    setPercent(0.0f);
    if (m_showTime)
        setText("");
    update();
}

void UIProgressRect::update()
{
    if (!m_running)
        return;

    // Measured from the start time and not by counting updates, so late events do not add up to
    // drift. With a duration of 2000, 500 ms after the start gives 25 percent, 1500 remaining and
    // the text "1.5s".
    m_timeElapsed = static_cast<uint32_t>(std::min<int64_t>(m_duration, std::max<int64_t>(0, g_clock.millis() - m_startTime)));
    // setDuration can put 0 here in the middle of a run, hence the guard against dividing by it.
    setPercent(m_duration == 0 ? 100.0f : static_cast<float>(m_timeElapsed) * 100.0f / static_cast<float>(m_duration));

    const uint32_t elapsed = m_timeElapsed;
    const uint32_t remaining = m_duration > elapsed ? m_duration - elapsed : 0;
    if (m_showTime)
        showRemaining(remaining);

    callLuaField("onProgressUpdate", m_percent, static_cast<int>(remaining), static_cast<double>(elapsed));

    // The handler may have stopped or restarted the run; a restart has its own update pending.
    if (!m_running || m_updateEvent)
        return;

    if (elapsed < m_duration) {
        scheduleUpdate();
        return;
    }
    // Stopped before the handler is called, so a handler that calls start() to loop keeps its new
    // run.
    stop();
    callLuaField("onProgressFinish");
}

void UIProgressRect::scheduleUpdate()
{
    // The event keeps the widget alive until it has run; stop() cancels it.
    auto self = std::static_pointer_cast<UIProgressRect>(shared_from_this());
    m_updateEvent = g_dispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME,
        [self] {
            // Cleared first because update() takes a set m_updateEvent as the sign of a restart
            // and would end the chain. It also drops the widget's hold on the event, which in turn
            // holds the widget.
            self->m_updateEvent = nullptr;
            self->update();
        },
        UPDATE_INTERVAL_MS);
}

std::string UIProgressRect::formatRemaining(uint32_t remainingMillis)
{
    if (remainingMillis == 0)
        return {};
    const float seconds = static_cast<float>(remainingMillis) / 1000.0f;
    // The limits look at the unrounded value: 12400 gives "12s", 9960 gives "10.0s" and 250 gives
    // "0.25s".
    if (seconds >= 10.0f)
        return fmt::format("{:.0f}s", seconds);
    if (seconds >= 1.0f)
        return fmt::format("{:.1f}s", seconds);
    return fmt::format("{:.2f}s", seconds);
}

void UIProgressRect::showRemaining(uint32_t remainingMillis) { setText(formatRemaining(remainingMillis)); }

void UIProgressRect::showTime(bool show)
{
    if (show == m_showTime)
        return;
    m_showTime = show;
    if (!show) {
        setText("");
        return;
    }
    // Shows the time at once instead of waiting for the next update; when idle, the text is left
    // alone.
    if (m_running) {
        const uint32_t elapsed = getTimeElapsed();
        showRemaining(m_duration > elapsed ? m_duration - elapsed : 0);
    }
}

void UIProgressRect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    // The wipe goes first so that image, border, icon and text stay readable above it. The
    // background colour serves only as the wipe's fill here.
    if (m_showProgress)
        drawWipe();

    drawImage(m_rect);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

// Builds the wipe as a fan of up to five triangles from the centre to the border. The top is split
// in two halves of 12.5 percent because the sweep starts in its middle; each other side takes 25.
void UIProgressRect::drawWipe()
{
    const Rect area = getPaddingRect();
    const int left = area.left(), top = area.top(), right = area.right(), bottom = area.bottom();
    const int width = right - left;
    const int height = bottom - top;
    const Point center((left + right) / 2, (top + bottom) / 2);
    // The odd pixel goes to the right half: a width of 101 splits into 51 and 50.
    const int halfRight = width - width / 2;
    const int halfLeft = width / 2;

    // The five stretches of the border, clockwise from the top centre: start, end, and the
    // sweep point of a percent inside the stretch.
    struct Stretch
    {
        float from, to;
        Point start, end;
    };
    const Stretch stretches[5]{
        { 0.0f, 12.5f, Point(center.x, top), Point(right + 1, top) },
        { 12.5f, 37.5f, Point(right + 1, top), Point(right + 1, bottom + 1) },
        { 37.5f, 62.5f, Point(right + 1, bottom + 1), Point(left, bottom + 1) },
        { 62.5f, 87.5f, Point(left, bottom + 1), Point(left, top) },
        { 87.5f, 100.0f, Point(left, top), Point(center.x, top) },
    };
    // Turns the percent passed since a stretch began into a border point: at 25 percent, stretch 1
    // has offset 12.5, half of its 25, so the point is halfway down the right side.
    const auto sweep = [&](int stretch, float offset) {
        switch (stretch) {
        case 0:
            return Point(center.x + static_cast<int>(halfRight * offset / 12.5f), top);
        case 1:
            return Point(right + 1, top + static_cast<int>(height * offset / 25.0f));
        case 2:
            return Point(right - static_cast<int>(width * offset / 25.0f) + 1, bottom + 1);
        case 3:
            return Point(left, bottom - static_cast<int>(height * offset / 25.0f) + 1);
        default:
            return Point(left + static_cast<int>(halfLeft * offset / 12.5f), top);
        }
    };

    const float percent = m_percent;
    const Color& color = m_backgroundColor;
    for (int i = 0; i < 5; ++i) {
        const Stretch& s = stretches[i];
        // Reversed, stretches are filled from their start up to the sweep point; otherwise from
        // the sweep point to their end. At 50 percent the normal wipe skips stretches 0 and 1,
        // fills half of 2 and all of 3 and 4.
        if (m_percentReverse) {
            if (percent >= s.to)
                g_drawPool.addFilledTriangle(center, s.start, s.end, color);
            else if (percent > s.from)
                g_drawPool.addFilledTriangle(center, s.start, sweep(i, percent - s.from), color);
        } else {
            if (percent < s.from)
                g_drawPool.addFilledTriangle(center, s.start, s.end, color);
            else if (percent < s.to) {
                // Whole percents only: the wipe moves in steps of one percent.
                const float offset = std::max(0.0f, std::trunc(percent) - s.from);
                // At 12.7 percent the truncated 12 lies before this stretch's start of 12.5; the
                // lower bound of 0 holds the point at the corner.
                g_drawPool.addFilledTriangle(center, sweep(i, offset), s.end, color);
            }
        }
    }
}

void UIProgressRect::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);

    // Styles only configure the wipe; no node starts a run.
    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "percent")
            setPercent(node->value<float>());
        else if (tag == "duration")
            setDuration(static_cast<uint32_t>(node->value<int>()));
        else if (tag == "show-time")
            showTime(node->value<bool>());
        else if (tag == "show-progress")
            showProgress(node->value<bool>());
        else if (tag == "percent-reverse")
            setPercentReverse(node->value<bool>());
    }
}
