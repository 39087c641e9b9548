// A frame packed with more messages than a network poll may take goes on in later polls: the
// logic thread gets back to its frame loop in between, and nothing of the frame is lost.
#include <string>

#include <gtest/gtest.h>

#include "framework/net/connection.h"
#include "framework/net/receivebudget.h"
#include "sessionfixture.h"
#include "support/luarun.h"

using sessiontest::ServerMessage;

namespace {

class ReceiveBudgetSession : public SessionFixture
{
protected:
    void TearDown() override
    {
        ReceiveBudget::setUnitsPerPoll(ReceiveBudget::DEFAULT_UNITS_PER_POLL);
        ReceiveBudget::clear();
        SessionFixture::TearDown();
    }

    static int texts() { return std::stoi(runLuaChunk("return #events")); }
};

TEST_F(ReceiveBudgetSession, AFrameOfManyMessagesIsParsedOverSeveralPollsInOrder)
{
    recordGameEvents({ "onTextMessage" });
    ReceiveBudget::setUnitsPerPoll(5);
    ReceiveBudget::startPoll();

    ServerMessage frame;
    for (int i = 0; i < 12; ++i)
        frame.u8(0xB4).u8(0x11).string("line " + std::to_string(i));
    const auto message = std::make_shared<InputMessage>();
    message->setBuffer(frame.data());
    const int requestsBefore = m_protocol->recvRequests;
    m_protocol->receive(message);

    // The delivery paid for the first message, the budget for five more.
    EXPECT_EQ(texts(), 6);
    EXPECT_EQ(m_protocol->recvRequests, requestsBefore) << "no new frame is asked for before this one is read";

    Connection::poll();
    EXPECT_EQ(texts(), 11);
    Connection::poll();
    EXPECT_EQ(texts(), 12);
    EXPECT_EQ(m_protocol->recvRequests, requestsBefore + 1);

    const auto events = takeEvents();
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(events[size_t(i)].find("line " + std::to_string(i)), std::string::npos) << events[size_t(i)];
}

}
