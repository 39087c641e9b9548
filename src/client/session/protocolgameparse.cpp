#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "client/inputfaults.h"
#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/families/families.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/repeatlimiter.h"
#include "framework/core/statscope.h"
#include "framework/net/inputmessage.h"
#include "framework/net/receivebudget.h"

namespace {
// The number of unread bytes the logs show of a message that was not read to its end.
constexpr int SHOWN_UNREAD_BYTES = 32;
// Server opcodes above this one start the game when the server sends no enter-game message.
constexpr int LAST_LOGIN_OPCODE = ServerOpcode::ExtendedOpcode;

std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const uint8_t byte : bytes)
        text += fmt::format("{:02X} ", byte);
    return text;
}

// The first unread bytes, and how many more were left out: a failure in a large message must not
// log the whole rest of it.
std::string unreadBytesText(InputMessage& msg)
{
    const int unread = std::max(msg.getUnreadSize(), 0);
    std::string text = hexBytes(msg.peekBytes(std::min(unread, SHOWN_UNREAD_BYTES)));
    if (unread > SHOWN_UNREAD_BYTES)
        text += fmt::format("... ({} more bytes)", unread - SHOWN_UNREAD_BYTES);
    return text;
}

// The rows of each opcode, in the order the families gave them.
using MessageTable = std::array<std::vector<MessageRow>, 256>;

const MessageRow* messageRowFor(const std::vector<MessageRow>& rows, const ProtocolContext& context)
{
    for (const MessageRow& row : rows) {
        if (!row.when || row.when(context))
            return &row;
    }
    return nullptr;
}

MessageTable buildMessageTable()
{
    MessageTable table;
    for (const MessageRows rows : ProtocolGame::messageRows()) {
        for (const MessageRow& row : rows)
            table[row.opcode].push_back(row);
    }
    return table;
}

// The previous opcode as the logs show it: -1 before the first message of a game message.
uint8_t asLogged(int opcode)
{
    return static_cast<uint8_t>(opcode);
}

size_t faultKind(InputFault fault) { return static_cast<size_t>(fault); }

// The dispatcher's faults are told apart by the opcode and the shape of their text: a fault of
// another opcode, or another fault of the same one, is logged (and dumped) once however often the
// first one repeats.
uint32_t opcodeDetail(int opcode) { return asLogged(opcode); }
}

const std::vector<MessageRows>& ProtocolGame::messageRows()
{
    static const std::vector<MessageRows> rows{ sessionMessageRows(), mapMessageRows(), playerMessageRows(), containerMessageRows(), talkMessageRows(), forgeMessageRows(),
        wheelMessageRows(), socialMessageRows(), cyclopediaMessageRows(), storeMessageRows(), marketMessageRows(), preyMessageRows(),
        rewardMessageRows(), imbuingMessageRows(), lootMessageRows(), bestiaryMessageRows(), taskMessageRows(), analyzerMessageRows(),
        creatureMessageRows(), effectMessageRows() };
    return rows;
}

void ProtocolGame::parseMessage(const InputMessagePtr& msg) { parseMessages(msg, -1, false); }

bool ProtocolGame::parseMessages(const InputMessagePtr& msg, int prevOpcode, bool budgeted)
{
    static const MessageTable table = buildMessageTable();
    const ProtocolContext& context = g_protocolSettings.context();

    // Faults that entries and messages repeat are logged once per kind and counted.
    const RepeatLimiter::Use faults(m_faults);
    int opcode = -1;
    // The frame's delivery paid for its first message; every further one costs a unit of the
    // poll's receive budget, so that a frame packed with messages cannot hold the logic thread.
    bool paid = true;

    try {
        while (!msg->eof()) {
            if (budgeted && !paid && !ReceiveBudget::take()) {
                const auto self = std::static_pointer_cast<ProtocolGame>(asProtocol());
                continueLater([self, msg, prevOpcode] {
                    if (self->parseMessages(msg, prevOpcode, true))
                        self->recv();
                });
                return false;
            }
            paid = false;
            opcode = msg->getU8();

            std::optional<StatScope> scope;
            if (!g_stats.isPaused())
                scope.emplace(StatProtocol, fmt::format("{} (0x{:02X})", opcode, opcode));

            if (!g_protocolSettings.has(GameFeature::LoginPending) && !m_gameInitialized && opcode > LAST_LOGIN_OPCODE) {
                g_game.processGameStart();
                m_gameInitialized = true;
            }

            // A script that handled the message goes on from wherever it left the read position.
            const uint32_t readPos = msg->getReadPos();
            bool handledByScript = false;
            {
                const RepeatLimiter::Hold hookLog(m_faults, faultKind(InputFault::OpcodeHookLog), opcodeDetail(opcode));
                handledByScript = callLuaField<bool>("onOpcode", opcode, msg);
            }
            if (handledByScript)
                continue;
            msg->setReadPos(readPos);

            const MessageRow* row = messageRowFor(table[static_cast<size_t>(opcode)], context);
            if (!row) {
                const int unread = msg->getUnreadSize();
                if (m_faults.first(faultKind(InputFault::UnhandledOpcode), opcodeDetail(opcode)))
                    g_logger.warning("[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); next bytes: {}",
                        g_protocolSettings.clientVersion(), opcode, opcode, unread, asLogged(prevOpcode), prevOpcode, unreadBytesText(*msg));
                msg->skipBytes(static_cast<uint16_t>(unread));
                break;
            }
            {
                const RepeatLimiter::Hold handlerLog(m_faults, faultKind(InputFault::HandlerLog), opcodeDetail(opcode));
                row->run(*this, msg, context, *row);
            }
            prevOpcode = opcode;
        }
    } catch (const stdext::exception& e) {
        if (m_faults.first(faultKind(InputFault::FailedParse), opcodeDetail(opcode), RepeatLimiter::variantOf(e.what())))
            logParseFailure(msg, opcode, prevOpcode, e.what());
    }
    return true;
}

void ProtocolGame::logParseFailure(const InputMessagePtr& msg, int opcode, int prevOpcode, std::string_view error)
{
    const int unread = std::max(msg->getUnreadSize(), 0);
    const std::string bytes = unreadBytesText(*msg);
    g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} ({:d}), prev opcode: 0x{:02X} ({:d}), protocol: {}): {}\nNext unread bytes: {}\n",
        msg->getMessageSize(), unread, msg->getReadPos(), asLogged(opcode), opcode, asLogged(prevOpcode), prevOpcode,
        g_protocolSettings.protocolVersion(), error, bytes);

    std::ofstream log("packet.log", std::ios::app);
    if (!log)
        return;
    log << fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} ({:d}), prev: 0x{:02X} ({:d}), error: {}\nBytes: {}\n",
        unread, msg->getReadPos(), g_protocolSettings.protocolVersion(), asLogged(opcode), opcode, asLogged(prevOpcode), prevOpcode,
        error, bytes);
}
