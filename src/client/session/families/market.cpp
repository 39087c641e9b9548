#include "client/session/families/families.h"

MessageRows marketMessageRows() { return {}; }
