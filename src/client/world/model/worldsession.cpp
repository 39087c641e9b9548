#include "client/world/model/worldsession.h"

namespace {
WorldSession s_offline;
}

// Constant-initialised: the offline session answers during static start-up too.
constinit WorldSession* worldsession_detail::current = &s_offline;

void setWorldSession(WorldSession* session) { worldsession_detail::current = session ? session : &s_offline; }
