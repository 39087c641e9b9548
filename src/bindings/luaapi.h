#pragma once

// The framework's half of the scripting API. Main thread, once, right after the Lua state is
// made (the application calls it through its registrar hook).
void registerFrameworkLuaApi();

namespace luaapi {
// The sections of the registration, one translation unit each (the binder's templates are heavy).
void registerPlatformAndApplication();
void registerCoreServices();
void registerEventsAndSettings();
void registerGraphics();
void registerCrypt();
void registerGlobals();
// The network classes (Server, Connection, Protocol, InputMessage, OutputMessage).
void registerNet();
void registerUITextEdit();
}
