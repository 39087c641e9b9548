#pragma once

#include <cstdint>
#include <fstream>
#include <string_view>

#include "framework/lua/luaobject.h"
#include "framework/net/declarations.h"

// Writes every decoded message a protocol receives ("<") and every payload it sends (">"),
// with the milliseconds since the recorder was made, to a text file in the "records" folder
// of the current directory. The first outgoing message after creation is not recorded.
// Logic thread only.
class PacketRecorder : public LuaObject
{
public:
    // A name that is not a plain file name (one that could leave "records/") is refused and
    // logged; so is a file that cannot be opened. Either way nothing is written then.
    explicit PacketRecorder(std::string_view file);

    void addInputPacket(const InputMessagePtr& message);
    void addOutputPacket(const OutputMessagePtr& message);

private:
    void writeLine(char kind, const uint8_t* bytes, size_t size);

    int64_t m_startTime;
    std::ofstream m_stream;
    bool m_skipNextOutgoing{ true };
};
