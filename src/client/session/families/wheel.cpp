#include "client/session/families/families.h"

MessageRows wheelMessageRows() { return {}; }
