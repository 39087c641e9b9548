#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <AL/alc.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include "framework/core/logger.h"
#include "framework/sound/soundmanager.h"

namespace soundtest {

// Runs a shell command and returns what it printed on both streams.
inline std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char chunk[512];
        while (const size_t n = fread(chunk, 1, sizeof(chunk), pipe))
            output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

// The process's scratch folder: the generated media (mounted as "/" of the virtual file
// system), OpenAL's configuration and the wave file its mixer writes.
struct Paths
{
    std::filesystem::path root;
    std::filesystem::path media;
    std::filesystem::path wave;
    std::filesystem::path conf;

    ~Paths()
    {
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
};

inline void synthOgg(const Paths& paths, const std::string& name, const std::string& synth, int channels = 1)
{
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '-');
    const auto wav = (paths.root / (flat + ".wav")).string();
    const auto ogg = (paths.media / (name + ".ogg")).string();
    run("sox -r 44100 -c " + std::to_string(channels) + " -n -b 16 " + wav + " " + synth);
    run("oggenc -Q -o " + ogg + " " + wav);
}

// The generated media, made once per process.
inline const Paths& paths()
{
    static const Paths made = [] {
        Paths p;
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-sound-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        p.root = pattern;
        p.media = p.root / "media";
        p.wave = p.root / "out.wav";
        std::filesystem::create_directories(p.media / "sounds");

        p.conf = p.root / "alsoftrc";
        std::ofstream(p.conf) << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=44100\n"
                                 "hrtf=false\n[wave]\nfile="
                              << p.wave.string() << "\n";

        synthOgg(p, "tone440", "synth 0.5 sine 440 vol 0.5");
        synthOgg(p, "tone880long", "synth 2.5 sine 880 vol 0.5");
        synthOgg(p, "loop660", "synth 0.4 sine 660 vol 0.5");
        synthOgg(p, "exact100000", "synth 50000s sine 440 vol 0.5");
        synthOgg(p, "exact100002", "synth 50001s sine 440 vol 0.5");
        synthOgg(p, "empty", "trim 0 0");
        synthOgg(p, "sixchannels", "synth 0.1 sine 440 vol 0.5", 6);
        synthOgg(p, "sounds/a", "synth 0.15 sine 300 vol 0.5");
        synthOgg(p, "sounds/b", "synth 0.15 sine 500 vol 0.5");
        synthOgg(p, "sounds/c", "synth 0.15 sine 700 vol 0.5");
        // Real files made by others.
        std::filesystem::copy_file("/usr/share/sounds/freedesktop/stereo/bell.oga", p.media / "bell.ogg");
        std::filesystem::copy_file("/usr/share/sounds/freedesktop/stereo/complete.oga", p.media / "complete.ogg");
        return p;
    }();
    return made;
}

// OpenAL reads its configuration once per process, at its first call: every test of this
// program calls this before anything touches OpenAL. The mixer then writes what it plays to
// paths().wave (the "wave" backend, in real time), as 16-bit stereo at 44.1 kHz.
inline void useWaveOutput()
{
    static const bool done = [] {
        // The run without a device (a child process) chose its own backends.
        if (getenv("VEMRIX_SOUND_NO_DEVICE"))
            return false;
        setenv("ALSOFT_CONF", paths().conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        // Listing the devices makes OpenAL read its configuration now, so that no later
        // change of the environment by another test can pick a different backend.
        alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
        return true;
    }();
    (void)done;
}

// Installed before any test runs, whichever fixture comes first.
inline const bool waveOutputInstalled = (useWaveOutput(), true);

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// What `sox file -n <effects> stat` says about the (part of the) output.
struct WaveStats
{
    double seconds{ 0 };
    double rms{ 0 };
    double frequency{ 0 };
};

inline double statField(const std::string& output, const std::string& label)
{
    const auto at = output.find(label);
    if (at == std::string::npos)
        return -1;
    const auto colon = output.find(':', at);
    return std::strtod(output.c_str() + colon + 1, nullptr);
}

inline WaveStats measure(const std::filesystem::path& wave, const std::string& effects = "")
{
    const std::string output = run("sox " + wave.string() + " -n " + effects + " stat");
    return { statField(output, "Length (seconds)"), statField(output, "RMS     amplitude"),
        statField(output, "Rough   frequency") };
}

} // namespace soundtest

// A fresh sound manager on the wave backend over the generated media, with the errors logged
// meanwhile (the load task logs from worker threads).
class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto& paths = soundtest::paths();
        soundtest::useWaveOutput();
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
            m_ownPhysFs = true;
        }
        ASSERT_NE(PHYSFS_mount(paths.media.c_str(), "/", 1), 0);
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level < Fw::LogWarning)
                return;
            const std::lock_guard lock(m_logMutex);
            m_errors.emplace_back(text);
        });
        g_sounds.init();
        g_sounds.setAudioEnabled(true);
        ASSERT_TRUE(g_sounds.isAudioEnabled());
    }

    void TearDown() override
    {
        g_sounds.terminate();
        g_logger.setOnLog(nullptr);
        PHYSFS_unmount(soundtest::paths().media.c_str());
        if (m_ownPhysFs)
            PHYSFS_deinit();
    }

    std::vector<std::string> errors()
    {
        const std::lock_guard lock(m_logMutex);
        return m_errors;
    }

    size_t countErrors(const std::string& text)
    {
        const std::lock_guard lock(m_logMutex);
        return static_cast<size_t>(std::count(m_errors.begin(), m_errors.end(), text));
    }

    void clearErrors()
    {
        const std::lock_guard lock(m_logMutex);
        m_errors.clear();
    }

    // Runs the update pass until `done`; the bound only guards against a hang.
    static bool pollUntil(const std::function<bool()>& done, double guardSeconds = 30)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            g_sounds.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Polls until the mixer has written `seconds` more of output, then closes the device so
    // that the wave file is complete, and opens a fresh one for what follows.
    static bool recordFor(double seconds)
    {
        const auto bytesPerSecond = 44100.0 * 4;
        const auto wanted = static_cast<uintmax_t>(seconds * bytesPerSecond);
        std::error_code ec;
        const auto start = std::filesystem::file_size(soundtest::paths().wave, ec);
        const bool recorded = pollUntil([&] {
            std::error_code sizeError;
            return std::filesystem::file_size(soundtest::paths().wave, sizeError) >= start + wanted;
        });
        return recorded;
    }

    // Seconds of output the mixer has written so far (the header's few bytes aside).
    static double outputSeconds()
    {
        std::error_code ec;
        return static_cast<double>(std::filesystem::file_size(soundtest::paths().wave, ec)) / (44100.0 * 4);
    }

    // Closes the device (the wave file is complete then) and opens a new one.
    static void closeOutput()
    {
        g_sounds.terminate();
        std::filesystem::copy_file(soundtest::paths().wave, soundtest::paths().root / "take.wav",
            std::filesystem::copy_options::overwrite_existing);
        g_sounds.init();
        g_sounds.setAudioEnabled(true);
    }

    static std::filesystem::path take() { return soundtest::paths().root / "take.wav"; }

private:
    bool m_ownPhysFs{ false };
    std::mutex m_logMutex;
    std::vector<std::string> m_errors;
};
