/*
 * Keeps one shared paperdoll for each registered id and resolves its thing type lazily.
 * Registration stores only the numeric thing id; the first successful getById looks up the
 * creature type in g_things and stores it on the shared object, so later calls skip that work.
 */
#include "client/world/model/paperdollmanager.h"

#include <fmt/printf.h>

#include "client/data/thingtypemanager.h"
#include "client/inputfaults.h"
#include "client/world/model/paperdoll.h"
#include "framework/core/logger.h"

PaperdollManager g_paperdolls;

PaperdollPtr PaperdollManager::registerPaperdoll(uint16_t id, uint16_t thingId)
{
    // The first registration of an id wins: a duplicate gets null and leaves the stored paperdoll
    // untouched.
    if (m_paperdolls.contains(id)) {
        g_logger.error(fmt::sprintf("PaperdollManager::register(%d, %d): has already been registered.", id, thingId));
        return nullptr;
    }
    auto paperdoll = std::make_shared<Paperdoll>();
    paperdoll->setId(id);
    paperdoll->setThingId(thingId);
    m_paperdolls.emplace(id, paperdoll);
    return paperdoll;
}

// Each creature record of a message asks for each of its paperdolls.
PaperdollPtr PaperdollManager::getById(uint16_t id)
{
    const auto it = m_paperdolls.find(id);
    if (it == m_paperdolls.end()) {
        if (firstInputFault(InputFault::UnregisteredPaperdoll))
            g_logger.error(fmt::sprintf("PaperdollManager::getById(%d): not found.", id));
        return nullptr;
    }
    const auto& paperdoll = it->second;
    // A thing id of 0 means no type is wanted, so such a paperdoll is returned without one.
    if (paperdoll->getThingId() != 0 && !paperdoll->getThingType()) {
        const uint16_t thingId = paperdoll->getThingId();
        if (thingId >= g_things.getThingTypes(ThingCategoryCreature).size()) {
            if (firstInputFault(InputFault::PaperdollWithoutThing))
                g_logger.error(fmt::sprintf("PaperdollManager::getById(%d): invalid thing with id %d.", id, thingId));
            return nullptr;
        }
        paperdoll->setThingType(g_things.getThingType(thingId, ThingCategoryCreature).get());
    }
    return paperdoll;
}
