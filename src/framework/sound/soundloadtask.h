#pragma once

#include <future>
#include <string>

#include "framework/sound/declarations.h"

// Opens the sound file at a resolved path on g_workerPool. The future yields the file, or none
// when opening failed (the error is logged by the task).
std::future<SoundFilePtr> startSoundLoadTask(const std::string& path);
