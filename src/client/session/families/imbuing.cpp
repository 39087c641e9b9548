#include "client/session/families/families.h"

MessageRows imbuingMessageRows() { return {}; }
