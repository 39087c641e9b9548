#include "client/session/families/families.h"

MessageRows bestiaryMessageRows() { return {}; }
