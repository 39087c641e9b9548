#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// How many deferred events the calling thread has posted to any dispatcher so far. A caller
// that appends to a deferred event it posted earlier compares this number to know that nothing
// it posted since would have run in between.
uint64_t deferredEventsPostedHere();

// Runs `call` as the dispatcher runs an event of that name: a failure is logged and goes no
// further. For jobs that share one deferred event but must fail one by one.
void runAsEvent(std::string_view name, const std::function<void()>& call);
