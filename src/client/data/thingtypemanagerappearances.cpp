#include "client/data/thingtypemanager.h"

#include "framework/core/logger.h"

// The protobuf asset loaders live on their own branch; until it is merged the registry answers
// that this build cannot read protobuf assets.
bool ThingTypeManager::loadAppearances(const std::string& dir)
{
    g_logger.error("Failed to load '{}': protobuf assets are not part of this build", dir);
    return false;
}

bool ThingTypeManager::loadStaticData(const std::string& dir)
{
    g_logger.error("Failed to load '{}': protobuf assets are not part of this build", dir);
    return false;
}

bool ThingTypeManager::resolveProficienciesFile(const std::string& dir)
{
    g_logger.error("Failed to load '{}': protobuf assets are not part of this build", dir);
    return false;
}
