/*
 * Exposes the network layer to scripts: servers, connections, protocols and the messages that they
 * read and write. Every class here stands directly on LuaObject, so none inherits script functions
 * from another. A script creates a protocol, connects it, fills an OutputMessage to send and reads
 * what arrives through an InputMessage. The bindings forward each call as it is and enforce no
 * order between them.
 */
#include "bindings/luaapi.h"

#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "framework/net/protocol.h"
#include "framework/net/server.h"

void luaapi::registerNet()
{
    g_lua.declareClass<Server, LuaObject>();
    // Uses the static factory of Server itself, unlike the classes below that are built with
    // make_shared, so its parameters and its result for a failed start are those of
    // Server::create.
    g_lua.exposeClassFunction<Server>("create", &Server::create);
    g_lua.exposeClassMethod<Server>("close", &Server::close);
    g_lua.exposeClassMethod<Server>("isOpen", &Server::isOpen);
    g_lua.exposeClassMethod<Server>("acceptNext", &Server::acceptNext);

    // There is no create for Connection: a script gets one from C++, for instance through
    // getConnection on a protocol, and can hand it to another protocol with setConnection.
    g_lua.declareClass<Connection, LuaObject>();
    g_lua.exposeClassMethod<Connection>("getIp", &Connection::getIp);

    g_lua.declareClass<Protocol, LuaObject>();
    // Makes a plain Protocol on every call. It is not connected by this line; connect or
    // setConnection has to follow.
    g_lua.exposeClassFunction<Protocol>("create", [] { return std::make_shared<Protocol>(); });
    g_lua.exposeClassMethod<Protocol>("connect", &Protocol::connect);
    g_lua.exposeClassMethod<Protocol>("disconnect", &Protocol::disconnect);
    g_lua.exposeClassMethod<Protocol>("isConnected", &Protocol::isConnected);
    g_lua.exposeClassMethod<Protocol>("isConnecting", &Protocol::isConnecting);
    g_lua.exposeClassMethod<Protocol>("getConnection", &Protocol::getConnection);
    g_lua.exposeClassMethod<Protocol>("setConnection", &Protocol::setConnection);
    g_lua.exposeClassMethod<Protocol>("send", &Protocol::send);
    g_lua.exposeClassMethod<Protocol>("recv", &Protocol::recv);
    // XTEA is a symmetric cipher with a 128-bit key, so both ends must hold the same key before
    // encrypted traffic can be read. Setting or generating the key and switching encryption on are
    // separate calls, and the script has to put them in the right order.
    g_lua.exposeClassMethod<Protocol>("setXteaKey", &Protocol::setXteaKey);
    g_lua.exposeClassMethod<Protocol>("getXteaKey", &Protocol::getXteaKey);
    g_lua.exposeClassMethod<Protocol>("generateXteaKey", &Protocol::generateXteaKey);
    g_lua.exposeClassMethod<Protocol>("enableXteaEncryption", &Protocol::enableXteaEncryption);
    g_lua.exposeClassMethod<Protocol>("enabledSequencedPackets", &Protocol::enabledSequencedPackets);
    g_lua.exposeClassMethod<Protocol>("enableChecksum", &Protocol::enableChecksum);

    g_lua.declareClass<InputMessage, LuaObject>();
    // Starts as a newly built message, so a script that wants to parse its own bytes passes them
    // in with setBuffer first.
    g_lua.exposeClassFunction<InputMessage>("create", [] { return std::make_shared<InputMessage>(); });
    g_lua.exposeClassMethod<InputMessage>("setBuffer", &InputMessage::setBuffer);
    g_lua.exposeClassMethod<InputMessage>("getBuffer", &InputMessage::getBuffer);
    g_lua.exposeClassMethod<InputMessage>("skipBytes", &InputMessage::skipBytes);
    g_lua.exposeClassMethod<InputMessage>("getU8", &InputMessage::getU8);
    g_lua.exposeClassMethod<InputMessage>("getU16", &InputMessage::getU16);
    g_lua.exposeClassMethod<InputMessage>("getU32", &InputMessage::getU32);
    // Where Lua numbers are doubles, whole values are exact only up to 2^53. For example,
    // 9007199254740993 as a double becomes 9007199254740992, so large 64-bit fields should not be
    // compared as plain numbers.
    g_lua.exposeClassMethod<InputMessage>("getU64", &InputMessage::getU64);
    g_lua.exposeClassMethod<InputMessage>("getString", &InputMessage::getString);
    g_lua.exposeClassMethod<InputMessage>("peekU8", &InputMessage::peekU8);
    g_lua.exposeClassMethod<InputMessage>("peekU16", &InputMessage::peekU16);
    g_lua.exposeClassMethod<InputMessage>("peekU32", &InputMessage::peekU32);
    g_lua.exposeClassMethod<InputMessage>("peekU64", &InputMessage::peekU64);
    g_lua.exposeClassMethod<InputMessage>("decryptRsa", &InputMessage::decryptRsa);
    g_lua.exposeClassMethod<InputMessage>("getReadSize", &InputMessage::getReadSize);
    g_lua.exposeClassMethod<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
    g_lua.exposeClassMethod<InputMessage>("getMessageSize", &InputMessage::getMessageSize);
    g_lua.exposeClassMethod<InputMessage>("eof", &InputMessage::eof);

    g_lua.declareClass<OutputMessage, LuaObject>();
    g_lua.exposeClassFunction<OutputMessage>("create", [] { return std::make_shared<OutputMessage>(); });
    g_lua.exposeClassMethod<OutputMessage>("setBuffer", &OutputMessage::setBuffer);
    g_lua.exposeClassMethod<OutputMessage>("getBuffer", &OutputMessage::getBuffer);
    g_lua.exposeClassMethod<OutputMessage>("reset", &OutputMessage::reset);
    // Fields carry no names or types in these calls, so the reader must take them in the same
    // order and widths in which they were added: addU8 then addU16 is read back with getU8 then
    // getU16.
    g_lua.exposeClassMethod<OutputMessage>("addU8", &OutputMessage::addU8);
    g_lua.exposeClassMethod<OutputMessage>("addU16", &OutputMessage::addU16);
    g_lua.exposeClassMethod<OutputMessage>("addU32", &OutputMessage::addU32);
    // The limit on exact doubles described for getU64 holds for values passed in from a script
    // too.
    g_lua.exposeClassMethod<OutputMessage>("addU64", &OutputMessage::addU64);
    g_lua.exposeClassMethod<OutputMessage>("addString", &OutputMessage::addString);
    g_lua.exposeClassMethod<OutputMessage>("addBytes", &OutputMessage::addBytes);
    g_lua.exposeClassMethod<OutputMessage>("addPaddingBytes", &OutputMessage::addPaddingBytes);
    g_lua.exposeClassMethod<OutputMessage>("encryptRsa", &OutputMessage::encryptRsa);
    g_lua.exposeClassMethod<OutputMessage>("getMessageSize", &OutputMessage::getMessageSize);
    // Size and write position are set by separate calls, so a script that moves one by hand must
    // keep the other in step itself.
    g_lua.exposeClassMethod<OutputMessage>("setMessageSize", &OutputMessage::setMessageSize);
    g_lua.exposeClassMethod<OutputMessage>("getWritePos", &OutputMessage::getWritePos);
    g_lua.exposeClassMethod<OutputMessage>("setWritePos", &OutputMessage::setWritePos);
}
