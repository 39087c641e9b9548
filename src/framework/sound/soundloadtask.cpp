/*
 * Moves the opening of a sound file to the worker pool and returns a future for it; the posted
 * handler keeps the promise alive.
 */
#include "framework/sound/soundloadtask.h"

#include <asio/post.hpp>

#include "framework/core/logger.h"
#include "framework/core/workerpool.h"
#include "framework/sound/soundfile.h"

std::future<SoundFilePtr> startSoundLoadTask(const std::string& path)
{
    auto promise = std::make_shared<std::promise<SoundFilePtr>>();
    std::future<SoundFilePtr> future = promise->get_future();
    // Runs on a worker thread: it touches only its own stream and decoder.
    asio::post(g_workerPool, [path, promise] {
        SoundFilePtr file;
        try {
            file = SoundFile::loadSoundFile(path);
        } catch (const std::exception& e) {
            g_logger.error("{}", e.what());
        }
        // Also reached after a logged exception, with an empty pointer, so the waiting side gets
        // an answer.
        promise->set_value(std::move(file));
    });
    return future;
}
