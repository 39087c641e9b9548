/*
 * Fills sound banks in memory, writes them to a temporary directory mounted in PhysFS, and lets
 * the game's sounds load and play them from there. The hooks read the fixture's public state on
 * each call, so a test changes the world by assigning to those members, even after SetUp. The
 * frame clock is set by hand, so sounds move on only when a test advances it and polls. SetUp
 * changes global objects whose callbacks point into the fixture, and TearDown has to undo that
 * before the fixture is destroyed.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <physfs.h>
#include <sounds.pb.h>

#include "client/sound/gamesounds.h"
#include "client/sound/soundgamehooks.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/config.h"
#include "framework/services/configmanager.h"
#include "framework/resources/resourcemanager.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "support/scopedenv.h"

namespace soundtest {

namespace pb = lumecast::protobuf::sounds;

inline void addSound(pb::Sounds& bank, uint32_t id, const std::string& file)
{
    auto* sound = bank.add_sound();
    sound->set_id(id);
    sound->set_filename(file);
}

// Simple and random sounds are independent, so an effect may carry both, one or neither. With
// simpleId 0 and randomIds {10, 11}, only the random part is present, holding ids 10 and 11.
inline void addEffect(pb::Sounds& bank, uint32_t id, int type, uint32_t simpleId, const std::vector<uint32_t>& randomIds = {})
{
    auto* effect = bank.add_numeric_sound_effect();
    effect->set_id(id);
    effect->set_numeric_sound_type(static_cast<pb::ENumericSoundType>(type));
    // A mutable_ accessor creates the sub-message merely by being called, so without this check an
    // effect with no simple sound would still report having one.
    if (simpleId != 0)
        effect->mutable_simple_sound_effect()->set_sound_id(simpleId);
    if (!randomIds.empty()) {
        auto* random = effect->mutable_random_sound_effect();
        for (const uint32_t soundId : randomIds)
            random->add_random_sound_id(soundId);
    }
}

// sounds: {count, looping sound id} in file order.
inline void addStream(pb::Sounds& bank, uint32_t id, const std::vector<uint32_t>& appearances,
    const std::vector<std::pair<uint32_t, uint32_t>>& sounds, uint32_t maxDistance = 0)
{
    auto* stream = bank.add_ambience_object_stream();
    stream->set_id(id);
    for (const uint32_t appearance : appearances)
        stream->add_counted_appearance_types(appearance);
    for (const auto& [count, soundId] : sounds) {
        auto* effect = stream->add_sound_effects();
        effect->set_count(count);
        effect->set_looping_sound_id(soundId);
    }
    stream->set_max_sound_distance(maxDistance);
}

// g_sounds with the game's sounds on OpenAL's null backend, a folder of the virtual file system for catalogue and sound
// files, the game's providers answering from a small world of the test, the settings document and
// the log.
class SoundGameFixture : public ::testing::Test
{
protected:
    // A packaged Ogg Vorbis file: played sources keep playing across update passes.
    static constexpr const char* SYSTEM_SOUND = "/usr/share/sounds/freedesktop/stereo/bell.oga";

    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once and skips the test body, but GoogleTest still runs
        // TearDown.
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-soundgame-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own buffer, and
        // the string holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string()));

        // The lock is shared with logged() and clearLogs(), so a message from another thread
        // cannot change the list while a test reads it.
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            const std::lock_guard lock(m_logMutex);
            m_logs.emplace_back(level, std::string(text));
        });

        g_configs.init();
        SoundGameHooks::setClientVersionProvider([this] { return clientVersion; });
        SoundGameHooks::setProtocolVersionProvider([this] { return protocolVersion; });
        SoundGameHooks::setMaxFloorProvider([] { return uint8_t(15); });
        SoundGameHooks::setLocalPlayerPositionProvider([this] { return player; });
        // A position without an entry answers false and leaves items untouched, while an entry
        // with an empty list answers true with no items.
        SoundGameHooks::setTileItemsProvider([this](const Position& position, std::vector<uint32_t>& items) {
            const auto it = tiles.find(position);
            if (it == tiles.end())
                return false;
            items = it->second;
            return true;
        });

        setNow(1'000'000);
        g_sounds.setObserver(&g_gameSounds);
        g_sounds.init();
        g_sounds.setAudioEnabled(true);
        // The null driver is chosen by the m_drivers member, which is constructed before SetUp
        // runs and so before the device is opened.
        ASSERT_TRUE(g_sounds.isAudioEnabled()) << "the null backend must open";
    }

    void TearDown() override
    {
        // Debug mode can only be toggled here, so an unconditional call would switch it on for the
        // next test.
        if (g_gameSounds.isDebugMode())
            g_gameSounds.toggleDebugMode();
        g_sounds.stopAll();
        g_sounds.terminate();
        // The channels belong to the global manager and outlive the fixture, so one that a test
        // disabled would stay silent in later tests.
        for (const auto& [id, channel] : g_sounds.getChannels())
            channel->setEnabled(true);
        SoundGameHooks::setClientVersionProvider(nullptr);
        SoundGameHooks::setProtocolVersionProvider(nullptr);
        SoundGameHooks::setMaxFloorProvider(nullptr);
        SoundGameHooks::setLocalPlayerPositionProvider(nullptr);
        SoundGameHooks::setTileItemsProvider(nullptr);
        g_sounds.setObserver(nullptr);
        g_configs.terminate();
        g_logger.setOnLog(nullptr);
        g_resources.removeSearchPath(m_root.string());
        PHYSFS_deinit();
        // The error_code overload reports failure without throwing, so a directory that cannot be
        // removed does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    void write(const std::string& relative, const std::string& contents)
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on return. Binary mode keeps serialized banks byte for byte.
        std::ofstream(m_root / relative, std::ios::binary) << contents;
    }

    void writeBank(const std::string& relative, const pb::Sounds& bank) { write(relative, bank.SerializeAsString()); }

    // A real sound under the catalogue's file name (protocol version 0: the name as it stands).
    void writeSound(const std::string& relative)
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::filesystem::copy_file(SYSTEM_SOUND, m_root / relative, std::filesystem::copy_options::overwrite_existing);
    }

    // A catalogue "catalog-sound.json" in /sounds listing the given banks.
    bool loadCatalogue(const std::vector<std::pair<std::string, pb::Sounds>>& banks)
    {
        std::string list = "[";
        for (const auto& [file, bank] : banks) {
            writeBank("sounds/" + file, bank);
            // The list starts as a lone bracket, so its size exceeds 1 only once an entry is in,
            // and the comma goes between entries. No banks gives [], a valid empty array.
            list += std::string(list.size() > 1 ? "," : "") + R"({"type":"sounds","file":")" + file + "\"}";
        }
        write("sounds/catalog-sound.json", list + "]");
        return g_gameSounds.loadClientFiles("/sounds/");
    }

    void setting(const std::string& key, const std::string& value) { g_configs.getSettings()->setValue(key, value); }

    // The clock takes microseconds: 1'000'000 ms is stored as 1'000'000'000.
    static void setNow(int64_t millis) { g_clock.setFrameMicros(millis * 1000); }
    static void advance(int64_t millis) { setNow(g_clock.millis() + millis); }

    // One update pass after the 100 ms the application waits between them.
    static void pollSounds()
    {
        // The clock moves before the poll, so that the pass sees the full interval as elapsed.
        advance(SoundManager::POLL_INTERVAL_MS);
        g_sounds.poll();
    }

    // Update passes until every streamed file arrived from the worker pool (a hang guard only).
    static void waitForStreams()
    {
        // The limit is real time because the loop itself drives the frame clock. Each round adds a
        // poll interval to that clock, so the frame time after waiting depends on how long loading
        // took, and a test should measure from the current time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (g_sounds.getPendingStreamCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pollSounds();
        }
        // This ASSERT returns only from the helper; the calling test carries on unless it checks
        // HasFatalFailure.
        ASSERT_EQ(g_sounds.getPendingStreamCount(), 0u);
    }

    // Returns copies in the order logged, so the result stays valid while new messages arrive.
    std::vector<std::string> logged(Fw::LogLevel level)
    {
        const std::lock_guard lock(m_logMutex);
        std::vector<std::string> texts;
        for (const auto& [logLevel, text] : m_logs) {
            if (logLevel == level)
                texts.push_back(text);
        }
        return texts;
    }

    void clearLogs()
    {
        const std::lock_guard lock(m_logMutex);
        m_logs.clear();
    }

    int clientVersion{ 1310 };
    int protocolVersion{ 0 };
    // Left empty, the position provider answers that there is no position.
    std::optional<Position> player;
    std::unordered_map<Position, std::vector<uint32_t>, Position::Hasher> tiles;

private:
    // OpenAL reads it when it first opens a device: the tests play without a sound card.
    ScopedEnv m_drivers{ "ALSOFT_DRIVERS", "null" };
    std::filesystem::path m_root;
    std::mutex m_logMutex;
    std::vector<std::pair<Fw::LogLevel, std::string>> m_logs;
};

} // namespace soundtest
