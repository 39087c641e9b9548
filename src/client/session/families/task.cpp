#include "client/session/families/families.h"

MessageRows taskMessageRows() { return {}; }
