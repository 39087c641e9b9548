#pragma once

#include <deque>

#include "client/world/player.h"

// The player this client controls. For now only what the world model needs of it: its position
// while pre-walking and its walk hook; the session fills in the rest.
class LocalPlayer : public Player
{
public:
    bool isLocalPlayer() override { return true; }
    // The destination of the last queued pre-walk step while pre-walking, else the thing's position.
    Position getPosition() override;
    void onWalking() override { }
    // Positions reached while pre-walk steps are pending are not announced.
    void onPositionChange(const Position& newPos, const Position& oldPos) override;

    bool isPreWalking() const { return !m_preWalks.empty(); }
    size_t getPreWalkCount() const { return m_preWalks.size(); }

    // Read by the bars drawn above the player; the session keeps them current.
    void setMana(double mana, double maxMana) { m_mana = mana, m_maxMana = maxMana; }
    double getMana() const { return m_mana; }
    double getMaxMana() const { return m_maxMana; }
    void setManaShield(uint32_t manaShield, uint32_t maxManaShield) { m_manaShield = manaShield, m_maxManaShield = maxManaShield; }
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    void setHarmony(uint8_t harmony) { m_harmony = harmony; }
    uint8_t getHarmony() const { return m_harmony; }
    void setSerene(bool serene) { m_serene = serene; }
    bool isSerene() const { return m_serene; }

protected:
    std::deque<Position> m_preWalks;
    double m_mana{ 0 };
    double m_maxMana{ 0 };
    uint32_t m_manaShield{ 0 };
    uint32_t m_maxManaShield{ 0 };
    uint8_t m_harmony{ 0 };
    bool m_serene{ false };
};
