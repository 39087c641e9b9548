#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/ui/uiwidget.h"

class ScheduledEvent;

// A clock wipe over the widget: swept clockwise from the top centre, the part still to sweep
// (or, reversed, the swept part) filled with the background colour. It can also run by itself
// for a duration, ten updates a second, showing the remaining time as its text: cooldown
// overlays and timed bars. Logic thread only.
class UIProgressRect : public UIWidget
{
public:
    static constexpr int32_t UPDATE_INTERVAL_MS = 100;

    UIProgressRect();
    ~UIProgressRect() override;

    void drawSelf(DrawPoolType drawPane) override;

    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    void setDuration(uint32_t duration) { m_duration = duration; }
    uint32_t getDuration() const { return m_duration; }
    void start();
    void stop();
    void showTime(bool show);
    bool isShowingTime() const { return m_showTime; }
    void showProgress(bool show);
    bool isShowingProgress() const { return m_showProgress; }
    void setPercentReverse(bool reverse);
    bool isPercentReverse() const { return m_percentReverse; }
    uint32_t getTimeElapsed() const;
    bool isRunning() const { return m_running; }

    // "12s", "1.5s", "0.25s"; empty for 0.
    static std::string formatRemaining(uint32_t remainingMillis);

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;

private:
    void update();
    void scheduleUpdate();
    void showRemaining(uint32_t remainingMillis);
    void drawWipe();

    float m_percent{ 0.0f };
    std::shared_ptr<ScheduledEvent> m_updateEvent;
    uint32_t m_duration{ 0 };
    uint32_t m_timeElapsed{ 0 };
    int64_t m_startTime{ 0 };
    bool m_showTime{ true };
    bool m_showProgress{ true };
    bool m_running{ false };
    bool m_percentReverse{ false };
};
