#include "client/session/families/families.h"

MessageRows analyzerMessageRows() { return {}; }
