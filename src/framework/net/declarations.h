/*
 * Forward declares the networking classes and gives each a shared_ptr alias, so that headers can
 * pass these pointers around without including the full class definitions.
 */
#pragma once

#include <memory>

class InputMessage;
class OutputMessage;
class Connection;
class Protocol;
class Server;
class PacketPlayer;
class PacketRecorder;

using InputMessagePtr = std::shared_ptr<InputMessage>;
using OutputMessagePtr = std::shared_ptr<OutputMessage>;
using ConnectionPtr = std::shared_ptr<Connection>;
using ProtocolPtr = std::shared_ptr<Protocol>;
using ServerPtr = std::shared_ptr<Server>;
using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
