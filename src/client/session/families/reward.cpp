#include "client/session/families/families.h"

MessageRows rewardMessageRows() { return {}; }
