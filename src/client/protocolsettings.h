#pragma once

#include <bitset>
#include <cstdint>
#include <memory>

#include "client/gamefeature.h"
#include "client/sharedsnapshot.h"

// The protocol the session speaks: the client and protocol versions and the game features, which
// every message reader, the game data loaders and the world's drawing consult.
struct ProtocolContext
{
    // Protobuf assets are used from this protocol version on, unless the legacy assets are on.
    static constexpr uint16_t PROTOBUF_PROTOCOL_VERSION = 1281;

    uint16_t clientVersion{ 0 };
    uint16_t protocolVersion{ 0 };
    std::bitset<GAME_FEATURE_COUNT> features;

    bool has(GameFeature feature) const { return features.test(featureNumber(feature)); }
    bool usesProtobuf() const { return protocolVersion >= PROTOBUF_PROTOCOL_VERSION && !has(GameFeature::LegacyAssets); }
};

// Holds the settings, written by the session on the logic thread, and publishes every change as
// an immutable snapshot for the worker threads.
class ProtocolSettings
{
public:
    // Logic thread: the settings as they stand (also read by jobs the logic thread waits for).
    const ProtocolContext& context() const { return m_context; }
    bool has(GameFeature feature) const { return m_context.has(feature); }
    uint16_t clientVersion() const { return m_context.clientVersion; }
    uint16_t protocolVersion() const { return m_context.protocolVersion; }
    bool usesProtobuf() const { return m_context.usesProtobuf(); }

    // Any thread: the settings of the last change; a job takes it once and keeps it.
    std::shared_ptr<const ProtocolContext> snapshot() const { return m_published.load(); }

    // Logic thread. A new client version turns every feature off.
    void setClientVersion(uint16_t version);
    void setProtocolVersion(uint16_t version);
    void setFeature(GameFeature feature, bool enabled);

private:
    void publish() { m_published.store(std::make_shared<const ProtocolContext>(m_context)); }

    ProtocolContext m_context;
    SharedSnapshot<ProtocolContext> m_published{ std::make_shared<const ProtocolContext>() };
};

extern ProtocolSettings g_protocolSettings;
