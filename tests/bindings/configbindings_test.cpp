/*
 * Checks that what a script stores in a settings document is what it reads back, before and after
 * the document goes through its file. The fixture sets up Lua, the bindings and the document
 * manager for each test around a temporary folder. The checks run inside Lua chunks that hand back
 * one string, and the C++ side judges only that string.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"
#include "framework/services/configmanager.h"
#include "support/luarun.h"

namespace {

// Settings documents driven from Lua through the real registration, written into a fresh folder.
class ConfigBindings : public ::testing::Test
{
protected:
    // Each test gets an empty write folder, so a name such as '/nodes.ztml' cannot meet a file of
    // an earlier test. The folder is set before g_configs starts, and Lua starts before functions
    // are registered in it. A failed ASSERT here skips the test body, but GoogleTest still runs
    // TearDown.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-configs-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the writable string:
        // 'vemrix-configs-XXXXXX' becomes, say, 'vemrix-configs-a1B2c3'.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.generic_string()));
        g_lua.init();
        registerFrameworkLuaApi();
        g_configs.init();
    }

    void TearDown() override
    {
        // Walks a copy of the list, so that unloading documents cannot upset the loop.
        for (const ConfigPtr& config : std::vector<ConfigPtr>(g_configs.getConfigs()))
            g_configs.unload(config->getFileName());
        g_configs.terminate();
        g_lua.terminate();
        // The folder leaves the search path before it is deleted, so later tests do not look for
        // files in it.
        g_resources.removeSearchPath(m_dir.generic_string());
        std::filesystem::remove_all(m_dir);
    }

    std::filesystem::path m_dir;
};

// Texts of any bytes (markers of the format alone and inside, quotes, backslashes, control
// characters, bytes that are not UTF-8, long lines) as keys, values, list items and values in
// node tables, set from Lua on the settings and on loaded documents, saved, loaded by a fresh
// document and compared with what was set. Node tables come back through the value conversions,
// which type a text that reads as a boolean or a number and leave out an empty one: those are
// compared with what the document gave before the save.
constexpr const char* ROUND_TRIPS = R"lua(
local pieces = { ' ', '  ', '\t', '~', '|', '|-', '|+', '[a]', '[', '$v', '$&v', '&', '"', "'", '\\', '\\n', '\\x41',
  '\n', '\r', '\r\n', ':', ': ', '- ', '-', '#', '//', 'http://', '\239\187\191', '\195\169', '\195', '\255', '\0', '\1',
  '\127', 'word', 'x' }

local function text(most)
  local parts = {}
  for i = 1, math.random(0, most or 6) do
    local kind = math.random(6)
    if kind <= 3 then parts[#parts + 1] = pieces[math.random(#pieces)]
    elseif kind <= 5 then parts[#parts + 1] = string.char(math.random(0, 255))
    else parts[#parts + 1] = string.rep('l', math.random(100, 3000)) end
  end
  return table.concat(parts)
end

local function nonEmpty()
  local t = ''
  while t == '' do t = text() end
  return t
end

-- Texts that the conversions may type (the native rules for numbers take digits, "-" and ".").
local function typed(s)
  return s == '' or s == 'true' or s == 'false' or tonumber(s) ~= nil or s:match('^[%-%d%.]*$') ~= nil
end

local function tree(depth)
  local t = {}
  for i = 1, math.random(0, depth > 2 and 1 or 4) do
    if math.random(3) == 1 and depth < 4 then t[nonEmpty()] = tree(depth + 1) else t[nonEmpty()] = text() end
  end
  return t
end

local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= 'table' then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

-- Every text of the table that the conversions keep as it is comes back as it was set.
local function keeps(given, got)
  if type(got) ~= 'table' then return false end
  for k, v in pairs(given) do
    if type(v) == 'table' then
      if got[k] ~= nil and not keeps(v, got[k]) then return false end
    elseif not typed(v) and got[k] ~= v then
      return false
    end
  end
  return true
end

local function quoted(s) return string.format('%q', s) end

local cases = 0
for round = 1, ROUNDS do
  math.randomseed(round)
  local file = '/lua' .. round .. '.ztml'
  local config
  if round % 4 == 0 then
    g_configs.loadSettings(file)
    config = g_configs.getSettings()
    config:clear()
  else
    config = g_configs.create(file)
  end
  local set = {}
  for i = 1, math.random(1, 10) do
    local key = nonEmpty()
    local kind = math.random(4)
    if kind == 1 then
      local value = nonEmpty()
      config:setValue(key, value)
      set[key] = { value = value }
    elseif kind == 2 then
      local list = {}
      for j = 1, math.random(1, 4) do list[j] = text() end
      config:setList(key, list)
      set[key] = { list = list }
    else
      local node = tree(1)
      if kind == 3 then config:setNode(key, node) else
        config:remove(key)
        local given = config:getOrCreateNode(key, node)
        if given == nil then return 'getOrCreateNode refused ' .. quoted(key) end
      end
      set[key] = { node = node, before = config:getNode(key) }
      if not keeps(node, set[key].before) then return 'node ' .. quoted(key) .. ' differs before the save' end
    end
  end
  if not config:save() then return 'save failed in round ' .. round end

  local function differs(read)
    for key, entry in pairs(set) do
      if entry.value and read:getValue(key) ~= entry.value then
        return 'value of ' .. quoted(key) .. ': ' .. quoted(read:getValue(key)) .. ' for ' .. quoted(entry.value)
      elseif entry.list and not same(read:getList(key), entry.list) then
        return 'list of ' .. quoted(key)
      elseif entry.node and not (same(read:getNode(key), entry.before) and keeps(entry.node, read:getNode(key))) then
        return 'node of ' .. quoted(key)
      end
    end
  end
  local why = differs(config)
  if why then return why .. ' before the load' end
  if round % 4 ~= 0 then g_configs.unload(file) end
  local again = g_configs.load(file)
  if again == nil or again == config then return 'no fresh document in round ' .. round end
  why = differs(again)
  if why then return why .. ' in round ' .. round .. ':\n' .. g_resources.readFileContents(file) end
  for _ in pairs(set) do cases = cases + 1 end
  g_configs.unload(file)
end
return 'ok ' .. cases
)lua";

// The round number seeds the generator, so a failing round draws the same texts when run again. Of
// the 250 rounds, the 62 divisible by 4 use the settings document, which is not unloaded, so
// load() must give a different object. remove() comes before getOrCreateNode() because a key may
// be drawn twice and an older table must not be handed back. A table text such as '1-2' counts as
// typed, so keeps() passes over it and only the comparison with `before` covers it.
TEST_F(ConfigBindings, EveryTextSetFromLuaReadsBackAfterASaveAndALoad)
{
    const std::string result = runLuaChunk(std::string("local ROUNDS = 250\n") + ROUND_TRIPS);
    // None of the script's failure texts begins with 'ok '. They can quote keys of random bytes,
    // which PrintToString escapes.
    ASSERT_TRUE(result.starts_with("ok ")) << testing::PrintToString(result);
    // Cuts off 'ok ' and leaves the distinct keys of each round added up: 250 to 2500, as a round
    // draws 1 to 10.
    std::printf("%s texts, lists and node tables read back\n", result.substr(3).c_str());
}

// Read bare from a file, '~' would make a null node and ' x ' would lose its blanks, so both must
// be written in quotes to come back. Lua reads 'a\\nb' as four characters with a real backslash,
// not as a line break.
TEST_F(ConfigBindings, NodeTablesHoldTextsAsTheyAre)
{
    // Quotes, blanks and escapes in a table are the script's text, not the file's syntax.
    EXPECT_EQ(runLuaChunk(R"lua(
        local config = g_configs.create('/nodes.ztml')
        local given = { a = '"q"', b = ' x ', c = { d = 'a\\nb', e = '~' } }
        local kept = config:getOrCreateNode('window', given)
        local before = config:getNode('window')
        g_configs.unload('/nodes.ztml')
        local after = g_configs.load('/nodes.ztml'):getNode('window')
        return table.concat({ kept.a, kept.c.d, before.a, before.b, before.c.d, before.c.e, after.a, after.b,
          after.c.d, after.c.e }, '|')
    )lua"),
        R"("q"|a\nb|"q"| x |a\nb|~|"q"| x |a\nb|~)");
}

// The dot calls pass nil as the document; config:setNode() on nil would raise in Lua before the
// binding ran. Reaching the return shows that the first two calls raised nothing. The warning
// itself is not checked.
TEST_F(ConfigBindings, NodeCallsOnNothingAreSkippedWithAWarning)
{
    EXPECT_EQ(runLuaChunk("Config.setNode(nil, 'k', {}); Config.mergeNode(nil, 'k', {})\n"
                          "return tostring(Config.getNode(nil, 'k')) .. ' ' .. tostring(Config.getOrCreateNode(nil, 'k', {}))"),
        "nil nil");
}

} // namespace
