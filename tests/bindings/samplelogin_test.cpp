#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bindings/luaapi.h"
#include "support/luarun.h"

namespace {

using ::testing::StartsWith;

// The sample's login readers in a state with the network classes, as the login module runs them.
class SampleLoginReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        luaapi::registerNet();
        for (const char* script : { "/login/json.lua", "/login/characterlist.lua" }) {
            std::ifstream file(std::string(VEMRIX_SAMPLE_DIR) + script);
            const std::string code((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(code.empty()) << script;
            ASSERT_EQ(runLuaChunk(code), "") << script;
        }
    }
    void TearDown() override { g_lua.terminate(); }

    // "ok" and the counts of worlds and characters, or the error the reader raised.
    static std::string readJsonList(const nlohmann::json& session, const nlohmann::json& worlds, const nlohmann::json& characters)
    {
        lua_State* L = g_lua.getLuaState();
        for (const auto& [name, value] : { std::pair{ "sessionJson", &session }, { "worldsJson", &worlds }, { "charactersJson", &characters } }) {
            const std::string text = value->dump();
            lua_pushlstring(L, text.data(), text.size());
            lua_setglobal(L, name);
        }
        return runLuaChunk(R"(
            local ok, worlds, characters = pcall(CharacterList.readJson, sessionJson, worldsJson, charactersJson)
            if not ok then
              return "error: " .. tostring(worlds)
            end
            local count = 0
            for _ in pairs(worlds) do
              count = count + 1
            end
            return "ok " .. count .. " " .. #characters)");
    }

    // A JSON array of the values: braces alone around one value would copy it.
    template<typename... Values>
    static nlohmann::json list(const Values&... values)
    {
        return nlohmann::json::array({ nlohmann::json(values)... });
    }

    static nlohmann::json world()
    {
        return { { "id", 0 }, { "name", "Testworld" }, { "externaladdressprotected", "127.0.0.1" }, { "externalportprotected", 7172 },
            { "externaladdressunprotected", "127.0.0.1" }, { "externalportunprotected", 7172 } };
    }
};

// Nested as deep as the login's reader of the reply lets it: one level more, or a hundred
// thousand, is the reader's own error, not one of Lua's stack.
TEST_F(SampleLoginReaders, ReadsJsonAsDeepAsTheLoginAndRefusesDeeper)
{
    lua_State* L = g_lua.getLuaState();
    const struct
    {
        std::string open;
        std::string close;
        int levelsEach;
    } kinds[] = { { "[", "]", 1 }, { "{\"a\":", "}", 1 }, { "[{\"a\":", "}]", 2 } };
    for (const auto& kind : kinds) {
        for (const int wanted : { 1, 64, 128, 129, 5000, 100000 }) {
            const int repeats = (wanted + kind.levelsEach - 1) / kind.levelsEach;
            const int levels = repeats * kind.levelsEach;
            std::string text;
            for (int i = 0; i < repeats; ++i)
                text += kind.open;
            text += "1";
            for (int i = 0; i < repeats; ++i)
                text += kind.close;
            lua_pushlstring(L, text.data(), text.size());
            lua_setglobal(L, "nested");
            const std::string outcome = runLuaChunk(R"(
                local ok, failure = pcall(Json.decode, nested)
                return ok and "read" or tostring(failure))");
            if (levels <= 128)
                EXPECT_EQ(outcome, "read") << kind.open << " " << levels;
            else
                EXPECT_THAT(outcome, StartsWith("invalid JSON: nested deeper than 128 levels")) << kind.open << " " << levels;
        }
    }
}

// Whatever a reply leaves out or gives the wrong kind, the reader refuses it with its own error
// instead of handing the window a world it cannot show or enter, or failing on its own code.
TEST_F(SampleLoginReaders, RefusesEveryWorldOrCharacterItCannotShow)
{
    const nlohmann::json session = { { "sessionkey", "key" } };
    const nlohmann::json character = { { "worldid", 0 }, { "name", "Tester" } };
    ASSERT_EQ(readJsonList(session, list(world()), list(character)), "ok 1 1");

    const std::vector<nlohmann::json> wrongKinds = { nullptr, nlohmann::json::array(), true, 5, "text" };
    // A world lacks a field when it has no value of the right kind for it (the address and port
    // either protected or not).
    const std::vector<std::vector<std::string>> worldFields = { { "id" }, { "name" },
        { "externaladdressprotected", "externaladdressunprotected" }, { "externalportprotected", "externalportunprotected" } };
    for (const auto& fields : worldFields) {
        nlohmann::json without = world();
        for (const std::string& field : fields)
            without.erase(field);
        EXPECT_THAT(readJsonList(session, list(without), list(character)), StartsWith("error: invalid character list: world 1")) << fields[0];
        const bool numeric = fields[0] == "id" || fields[0].find("port") != std::string::npos;
        for (const nlohmann::json& kind : wrongKinds) {
            if (numeric ? kind.is_number() : kind.is_string())
                continue;
            nlohmann::json wrong = world();
            for (const std::string& field : fields)
                wrong[field] = kind;
            EXPECT_THAT(readJsonList(session, list(wrong), list(character)), StartsWith("error: invalid character list: world 1"))
                << fields[0] << " " << kind.dump();
        }
    }
    for (const nlohmann::json& kind : wrongKinds) {
        if (!kind.is_string()) {
            EXPECT_THAT(readJsonList(session, list(world()), list(nlohmann::json{ { "worldid", 0 }, { "name", kind } })),
                StartsWith("error: invalid character list: character 1"))
                << kind.dump();
        }
        // A null in a list reads as nothing at all.
        if (!kind.is_null()) {
            EXPECT_THAT(readJsonList(session, list(world(), kind), list(character)), StartsWith("error: invalid character list: world 2"))
                << kind.dump();
            EXPECT_THAT(readJsonList(session, list(world()), list(character, kind)), StartsWith("error: invalid character list: character 2"))
                << kind.dump();
        }
        if (!kind.is_array()) {
            EXPECT_THAT(readJsonList(session, kind, list(character)), StartsWith("error: invalid character list: the worlds")) << kind.dump();
            EXPECT_THAT(readJsonList(session, list(world()), kind), StartsWith("error: invalid character list: the characters")) << kind.dump();
        }
        EXPECT_THAT(readJsonList(kind, list(world()), list(character)), StartsWith("error: invalid character list: no session key")) << kind.dump();
    }
}

} // namespace
