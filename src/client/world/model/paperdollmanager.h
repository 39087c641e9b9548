#pragma once

#include <cstdint>
#include <unordered_map>

#include "client/declarations.h"

// The paperdoll templates that scripts register by id. Logic thread only.
class PaperdollManager
{
public:
    PaperdollPtr registerPaperdoll(uint16_t id, uint16_t thingId);
    // The registered paperdoll itself (not a copy), its thing type cached on first success.
    PaperdollPtr getById(uint16_t id);

    void remove(uint16_t id) { m_paperdolls.erase(id); }
    void clear() { m_paperdolls.clear(); }

private:
    std::unordered_map<uint16_t, PaperdollPtr> m_paperdolls;
};

extern PaperdollManager g_paperdolls;
