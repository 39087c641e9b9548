#include "client/session/families/families.h"

MessageRows lootMessageRows() { return {}; }
