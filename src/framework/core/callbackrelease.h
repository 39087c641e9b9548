#pragma once

#include <utility>

// Empties a holder's callback so that its function object is destroyed once the holder no longer
// holds it. The function object may keep the last reference to an owner whose destructor reaches
// the holder again (cancels the event, stops the player, clears the connection's callbacks):
// that finds the holder empty. Assigning nullptr instead destroys the function object while it
// is still installed, and such a second release destroys it again.
template<typename Callback>
void releaseCallback(Callback& callback) noexcept
{
    Callback released = std::move(callback);
    callback = nullptr;
}
