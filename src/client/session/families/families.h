#pragma once

#include "client/session/families/messagerow.h"

// The rows of every message family; the dispatcher merges them into its table.
MessageRows forgeMessageRows();
MessageRows socialMessageRows();
