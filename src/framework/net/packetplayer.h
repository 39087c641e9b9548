#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/services/scheduledevent.h"
#include "framework/lua/luaobject.h"
#include "framework/net/declarations.h"

// Plays a recording of the "records" folder into a protocol: each received message of the
// file is handed to the delivery callback when its recorded time has come, as measured from
// the start time on g_clock. Ticks run on g_dispatcher. Logic thread only.
class PacketPlayer : public LuaObject
{
public:
    using Payload = std::shared_ptr<std::vector<uint8_t>>;
    using DeliveryCallback = std::function<void(const Payload&)>;
    using EndCallback = std::function<void(const std::error_code&)>;

    struct Entry
    {
        int64_t time;
        Payload bytes;
    };

    // Reads the whole file; a file that cannot be read (or a refused name) plays as empty.
    explicit PacketPlayer(std::string_view file);
    ~PacketPlayer() override;

    void setStartTime(int64_t startTime) { m_startTime = startTime; }
    void setDeliveryCallback(DeliveryCallback callback) { m_deliveryCallback = std::move(callback); }
    void setEndCallback(EndCallback callback) { m_endCallback = std::move(callback); }
    void setTickEvent(ScheduledEventPtr event) { m_tickEvent = std::move(event); }

    // Delivers what is due, then schedules the next tick or ends the playback.
    void onTick();
    // Ends the playback: the end callback gets the error, then the player stops.
    void finish(const std::error_code& error);
    // Cancels the pending tick and lets go of the callbacks (and with them of the protocol).
    void stop();

    size_t getIncomingCount() const { return m_incoming.size(); }
    size_t getOutgoingCount() const { return m_outgoing.size(); }

private:
    void load(std::string_view file);

    int64_t m_startTime{ 0 };
    ScheduledEventPtr m_tickEvent;
    std::deque<Entry> m_incoming;
    std::deque<Entry> m_outgoing;
    DeliveryCallback m_deliveryCallback;
    EndCallback m_endCallback;
};
