#pragma once

// State that a layer above keeps beside the sound manager's sources (the game's sounds: looping
// sounds around the player, the history of played sounds), installed with
// SoundManager::setObserver and told of the manager's own operations. Thread of g_sounds.
class SoundObserver
{
public:
    virtual ~SoundObserver() = default;

    // A device and context were opened (start-up or a device switch).
    virtual void deviceOpened() = 0;
    // Audio was turned on again.
    virtual void audioEnabled() = 0;
    // Every sound is stopped: all at once, audio turned off, or the device closing for a switch.
    virtual void soundsStopped() = 0;
    // Shut-down: the sources, buffers and channels go next.
    virtual void terminated() = 0;
    // The update pass, before the sources are updated.
    virtual void polled() = 0;
};
