#include "client/world/model/worldsession.h"

namespace {
WorldSession s_offline;
WorldSession* s_session = &s_offline;
}

WorldSession& worldSession() { return *s_session; }

void setWorldSession(WorldSession* session) { s_session = session ? session : &s_offline; }
