#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/game.h"
#include "client/session/sessionfixture.h"

// A session of one version and chosen features for the windows' message tests, with a check
// that a text message after the family's message is still read.
class WindowMessagesFixture : public SessionFixture
{
protected:
    using ServerMessage = sessiontest::ServerMessage;

    // Each event in `plainEvents` is recorded with items shown by their id, so that the texts
    // stay the same from run to run.
    void windowSession(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features,
        std::initializer_list<const char*> plainEvents = {})
    {
        g_game.forceLogout();
        // A client version change clears the features a case before turned on.
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(0);
        useVersion(version);
        for (const auto& [feature, on] : features)
            g_game.setFeature(feature, on);
        enterGame();
        if (plainEvents.size() == 0)
            return;
        runLuaChunk(R"lua(
            function plain(v)
                if type(v) == 'userdata' then return 'item' .. v:getId() end
                if type(v) ~= 'table' then return v end
                local t = {}
                for k, x in pairs(v) do t[k] = plain(x) end
                return t
            end
        )lua");
        for (const char* name : plainEvents)
            runLuaChunk(std::string("g_game.") + name + " = function(...) local a = {} for i = 1, select('#', ...) do a[i] = plain((select(i, ...))) end "
                + "events[#events + 1] = '" + name + "(' .. show(unpack(a, 1, select('#', ...))) .. ')' end");
    }

    // The fixture's plain item: its id, and below 1281 the thing mark.
    static ServerMessage plainItem(uint16_t version)
    {
        ServerMessage m;
        m.u16(104);
        if (version < 1281)
            m.u8(0xFF);
        return m;
    }

    // Feeds the message followed by a text message and returns the events, checking that the
    // text message was read from the right place.
    std::vector<std::string> feedThenText(const ServerMessage& message)
    {
        feed(ServerMessage().raw(message.data()).u8(0xB4).u8(0x11).string("after"));
        auto events = takeEvents();
        EXPECT_FALSE(events.empty());
        if (!events.empty()) {
            EXPECT_NE(events.back().find("onTextMessage("), std::string::npos) << events.back();
            EXPECT_NE(events.back().find(" after)"), std::string::npos) << events.back();
            events.pop_back();
        }
        return events;
    }
};
