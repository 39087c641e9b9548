#pragma once

// Declares the network classes to Lua (Server, Connection, Protocol, InputMessage,
// OutputMessage) with their class functions and methods. Called once by the framework's
// registration at start-up, on the thread that runs Lua, before any script runs.
void registerNetLuaFunctions();
