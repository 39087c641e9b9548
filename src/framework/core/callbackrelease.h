#pragma once

#include <utility>

// Empties a holder's callback so that its function object is destroyed once the holder no longer
// holds it. The function object may keep the last reference to an owner whose destructor reaches
// the holder again (cancels the event, stops the player, clears the connection's callbacks, takes
// a draw pool's hooks back) or destroys it: that finds the holder empty. Assigning nullptr
// instead destroys the function object while it is still installed, and such a second release
// destroys it again. A holder that its callback's owner may own releases last.
template<typename Callback>
void releaseCallback(Callback& callback) noexcept
{
    Callback released = std::move(callback);
    callback = nullptr;
}
