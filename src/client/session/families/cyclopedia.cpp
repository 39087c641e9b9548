#include "client/session/families/families.h"

MessageRows cyclopediaMessageRows() { return {}; }
