#include "client/session/families/families.h"

MessageRows preyMessageRows() { return {}; }
