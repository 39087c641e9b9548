/*
 * Drives the message, protocol and server classes from Lua chunks and checks the results from C++.
 * The chunks leave their results in Lua globals, which the fixture's global() turns into text for
 * the expectations. Message calls finish within the chunk, but connections and accepts complete
 * later through script callbacks, so those tests pump the network until a global shows the
 * outcome. A peer at the other end of a local socket compares the bytes that really travelled.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "framework/net/protocolfixture.h"
#include "support/luarun.h"

namespace {

using peerframing::Bytes;
using peerframing::Field;
using ::testing::HasSubstr;

// The network classes as scripts see them after the registration.
class NetBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        luaapi::registerNet();
    }
    void TearDown() override
    {
        // Pending network work gets a few milliseconds while the Lua state still exists, because
        // its completion may call script functions.
        nettest::pumpFor(std::chrono::milliseconds(5));
        g_lua.terminate();
    }

    // Empty when the chunk ran; the error otherwise.
    static std::string run(const std::string& code) { return runLuaChunk(code); }

    // Reads a global as text. The length comes from lua_tolstring, so strings holding zero bytes
    // arrive whole; numbers pass lua_isstring too and are converted on the stack, leaving the
    // global itself unchanged.
    static std::string global(const std::string& name)
    {
        lua_State* L = g_lua.getLuaState();
        lua_getglobal(L, name.c_str());
        size_t length = 0;
        const char* data = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
        std::string text = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                           : std::string(data ? data : "?", length);
        lua_pop(L, 1);
        return text;
    }

    nettest::LogCapture log;
};

TEST_F(NetBindings, MessagesReadAndWriteFromScripts)
{
    ASSERT_EQ(run(R"(
        local m = InputMessage.create()
        newIsEof = m:eof()
        readOk, readError = pcall(m.getU8, m)
        m:setBuffer('\1\2\3\4\5\6\7\8\0\0')
        peek1, peek2, before = m:peekU32(), m:peekU32(), m:getReadSize()
        got, after = m:getU32(), m:getReadSize()
        wide = m:getU32() + m:getU16() * 4294967296
        m:setBuffer('\5\0abcde\1')
        text, last, unread = m:getString(), m:peekU8(), m:getUnreadSize()
        m:skipBytes(10)
        skipOk, skipError = pcall(m.getU8, m)

        local o = OutputMessage.create()
        o:addPaddingBytes(0, 255)
        o:addPaddingBytes(-5, 255)
        emptySize = o:getMessageSize()
        o:addU8(1)
        o:reset()
        resetSize, resetPos = o:getMessageSize(), o:getWritePos()
        o:addString('a\0b')
        o:addU16(0x1234)
        o:addU64(1099511627776)
        o:addBytes('\255')
        out = o:getBuffer()
        sizeOk, sizeError = pcall(o.setMessageSize, o, 65535)
        noConnectionCreate = Connection.create == nil
    )"),
        "");

    EXPECT_EQ(global("newIsEof"), "true");
    EXPECT_EQ(global("readOk"), "false");
    EXPECT_THAT(global("readError"), HasSubstr("InputMessage eof reached"));
    // Bytes 1 2 3 4 read little-endian: 1 + 2*256 + 3*65536 + 4*16777216 = 67305985. Two equal
    // peeks and a read size of 0 show that peeking does not advance.
    EXPECT_EQ(global("peek1"), "67305985");
    EXPECT_EQ(global("peek2"), "67305985");
    EXPECT_EQ(global("before"), "0");
    EXPECT_EQ(global("got"), "67305985");
    EXPECT_EQ(global("after"), "4");
    // The next four bytes, 5 6 7 8, give 134678021; the final two are zero and add nothing to the
    // upper half.
    EXPECT_EQ(global("wide"), "134678021");
    EXPECT_EQ(global("text"), "abcde");
    EXPECT_EQ(global("last"), "1");
    EXPECT_EQ(global("unread"), "1");
    EXPECT_THAT(global("skipError"), HasSubstr("InputMessage eof reached"));
    EXPECT_EQ(global("emptySize"), "0");
    EXPECT_EQ(global("resetSize"), "0");
    // The size is 0 while the write position is 8: the position counts from the start of the
    // buffer, the size only what was written.
    EXPECT_EQ(global("resetPos"), "8");
    // Length-prefixed text, then the little-endian u16, u64 (2^40 sets the sixth byte) and one raw
    // byte: 5 + 2 + 8 + 1 = 16. The explicit length keeps the zero bytes, and the split literals
    // stop \x00 from absorbing the following 'a' as a hex digit.
    EXPECT_EQ(global("out"), std::string("\x03\x00"
                                         "a\0b"
                                         "\x34\x12"
                                         "\x00\x00\x00\x00\x00\x01\x00\x00"
                                         "\xFF",
                                 16));
    EXPECT_EQ(global("sizeOk"), "false");
    EXPECT_THAT(global("sizeError"), HasSubstr("OutputMessage max buffer size reached"));
    EXPECT_EQ(global("noConnectionCreate"), "true");
}

TEST_F(NetBindings, ScriptProtocolTalksToAPeer)
{
    nettest::SessionScope session(1100);
    const peerframing::FrameOptions options{ false, Field::Checksum, 0, false, nullptr };
    Bytes fromScript;
    const Bytes expected = peerframing::buildFrame({ 0x01, 0x02, 0x00, 'h', 'i' }, options);
    testpeer::TestPeer peer;
    // Takes exactly one frame, answers with the string "yes" and the u16 42, then holds the socket
    // open until the script disconnects. The lambda captures locals by reference, so they are
    // declared before the peer and outlive it.
    peer.serve([&](testpeer::PeerSocket& s) {
        fromScript = s.receive(expected.size());
        s.send(peerframing::buildFrame({ 0x03, 0x00, 'y', 'e', 's', 0x2A, 0x00 }, options));
        s.receiveUntilClosed();
    });

    // The callbacks are set before connect. onConnect sends and then asks for one receive; without
    // that recv call the reply would not reach onRecv.
    ASSERT_EQ(run("port = " + std::to_string(peer.port()) + R"(
        events = {}
        proto = Protocol.create()
        proto:setXteaKey(1, 2, 3, 4)
        key = table.concat(proto:getXteaKey(), ',')
        proto:enableChecksum()
        function proto.onConnect(self)
            table.insert(events, 'connect')
            local m = OutputMessage.create()
            m:addU8(1)
            m:addString('hi')
            self:send(m)
            self:recv()
        end
        function proto.onRecv(self, message)
            table.insert(events, 'recv ' .. message:getString() .. ' ' .. message:getU16())
            self:disconnect()
        end
        function proto.onError(self, text, code) table.insert(events, 'error ' .. code) end
        proto:connect('127.0.0.1', port)
        connecting = proto:isConnecting()
    )"),
        "");
    EXPECT_EQ(global("key"), "1,2,3,4");
    EXPECT_EQ(global("connecting"), "true");

    // Two events are expected, so a lone error keeps this waiting until it gives up and prints the
    // log.
    ASSERT_TRUE(nettest::pumpUntil([&] {
        run("done = #events == 2");
        return global("done") == "true";
    })) << log.all();
    ASSERT_EQ(run("summary = table.concat(events, ';'); connected = proto:isConnected(); noConnection = proto:getConnection() == nil"), "");
    EXPECT_EQ(global("summary"), "connect;recv yes 42");
    EXPECT_EQ(global("connected"), "false");
    EXPECT_EQ(global("noConnection"), "true");
    EXPECT_EQ(peerframing::hex(fromScript), peerframing::hex(expected));
    ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
    EXPECT_EQ(peer.finish(), "");
}

TEST_F(NetBindings, ServerFromScripts)
{
    testpeer::TestPeer holder;
    ASSERT_EQ(run("taken = Server.create(" + std::to_string(holder.port()) + ")"), "");
    EXPECT_EQ(global("taken"), "nil");
    EXPECT_TRUE(log.contains("Failed to initialize server: Address already in use"));

    // Borrows a free port number: the probe's scope ends before the server is created, which
    // releases the port for it.
    uint16_t port = 0;
    {
        testpeer::TestPeer probe;
        port = probe.port();
    }
    // Closing with an accept outstanding cancels it. onAccept still runs, but only once the
    // network is pumped, and then reports ECANCELED.
    ASSERT_EQ(run("server = Server.create(" + std::to_string(port) + R"()
        openBefore = server:isOpen()
        function server.onAccept(self, connection, text, code) accepted = code end
        server:acceptNext()
        server:close()
        openAfter = server:isOpen()
    )"),
        "");
    EXPECT_EQ(global("openBefore"), "true");
    EXPECT_EQ(global("openAfter"), "false");
    ASSERT_TRUE(nettest::pumpUntil([&] { return global("accepted") != "nil"; }));
    EXPECT_EQ(global("accepted"), std::to_string(ECANCELED));
}

} // namespace
