#include "client/session/families/families.h"

MessageRows storeMessageRows() { return {}; }
