#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "client/declarations.h"
#include "framework/app/applicationcontext.h"

class MapView;

// The game's answers to the application's frame loops: the per-frame map update, which pools
// to record and how, the widgets attached to map objects, map screenshots and the game's part
// of shutting down. It reaches the world through the main map widget "gameMapPanel".
class Client : public ApplicationDrawEvents
{
public:
    // Opacity classes of effects: ordinary, own spell, other player's spell, creature spell,
    // creature effect in a boss area.
    static constexpr size_t EFFECT_ALPHA_COUNT = 5;

    void updateFrame() override;
    // Pool 0 runs on the logic thread, pools 2, 3 and 4 as its pool tasks of the same frame.
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    bool isLoadingAsyncTexture() const override;
    bool isUsingProtobuf() const override;
    bool isOnline() const override;
    void reloadSprites(bool async) override;
    void doMapScreenshot(const std::string& file) override;

    // Called by main once the frame loops have ended.
    void terminate();

    // Kept by its own reference: a pool task may read it while draw(0) replaces it.
    UIMapPtr getMapWidget() const;
    void setMapWidget(const UIMapPtr& widget);

    void setEffectAlpha(float alpha) { m_effectAlpha[0] = alpha; }
    void setOwnSpellEffectAlpha(float alpha) { m_effectAlpha[1] = alpha; }
    void setOtherPlayerSpellEffectAlpha(float alpha) { m_effectAlpha[2] = alpha; }
    void setCreatureSpellEffectAlpha(float alpha) { m_effectAlpha[3] = alpha; }
    void setBossAreaCreatureEffectAlpha(float alpha) { m_effectAlpha[4] = alpha; }
    void setMissileAlpha(float alpha) { m_missileAlpha = alpha; }
    // Kinds at or above EFFECT_ALPHA_COUNT draw fully opaque.
    float getEffectAlpha(size_t kind) const { return kind < EFFECT_ALPHA_COUNT ? m_effectAlpha[kind] : 1.0f; }
    float getMissileAlpha() const { return m_missileAlpha; }

    // Global script functions: no effect and false without a map widget.
    void setDrawViewportEdge(bool enable);
    bool isDrawingViewportEdge() const;

private:
    void placeAttachedWidgets(const MapView& view);

    mutable std::mutex m_mapWidgetMutex;
    UIMapPtr m_mapWidget;
    std::array<float, EFFECT_ALPHA_COUNT> m_effectAlpha{ 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float m_missileAlpha{ 1.0f };
};

// Lives for the whole process; main hands the application a non-owning pointer to it.
extern Client g_client;
