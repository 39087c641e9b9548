#pragma once

#include <cstdint>

// How many deferred events the calling thread has posted to any dispatcher so far. A caller
// that appends to a deferred event it posted earlier compares this number to know that nothing
// it posted since would have run in between.
uint64_t deferredEventsPostedHere();
