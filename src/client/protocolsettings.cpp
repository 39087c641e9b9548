/*
 * Changes the session's settings and publishes a fresh copy after each change; set the client
 * version before the features, because it clears them.
 */
#include "client/protocolsettings.h"

ProtocolSettings g_protocolSettings;

void ProtocolSettings::setClientVersion(uint16_t version)
{
    m_context.clientVersion = version;
    m_context.features.reset();
    publish();
}

void ProtocolSettings::setProtocolVersion(uint16_t version)
{
    m_context.protocolVersion = version;
    publish();
}

void ProtocolSettings::setFeature(GameFeature feature, bool enabled)
{
    m_context.features.set(featureNumber(feature), enabled);
    publish();
}
