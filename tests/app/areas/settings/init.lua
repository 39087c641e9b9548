-- Settings: create, save and load round trips through g_configs; a malformed file gives defaults and is kept.
-- The dispatcher and the logger hold the functions they are given weakly: keep them.
heldFunctions = {}
local function hold(f)
  table.insert(heldFunctions, f)
  return f
end

local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

local outDir = g_app.getStartupOptions():match("%-%-probe%-out=(%S+)")
check(outDir ~= nil and g_resources.setWriteDir(outDir, false), "write dir")

-- create makes the file at once.
check(g_configs.get("/area.ztml") == nil, "nothing loaded yet")
check(g_configs.load("/area.ztml") == nil, "load of a missing file gives nil")
local config = g_configs.create("/area.ztml")
check(config ~= nil and config:getFileName() == "/area.ztml", "create")
check(g_platform.fileExists(outDir .. "/area.ztml"), "create writes the file")
check(g_configs.get("/area.ztml") == config and g_configs.create("/area.ztml") == config, "one object per file")

config:setValue("volume", "75")
config:setValue("volume", "80")
config:setValue("name", "hero of the: realm")
config:setValue("gone", "soon")
config:remove("gone")
config:setValue("cleared", "x")
config:setValue("cleared", "")
check(config:getValue("volume") == "80", "a value set twice keeps the last")
check(config:exists("name") and not config:exists("gone") and not config:exists("cleared"), "exists after remove and empty set")
check(config:getValue("missing") == "", "a missing key reads empty")
config:setList("recent", { "north", "south", "west" })
check(table.concat(config:getList("recent"), ",") == "north,south,west", "a list keeps its order")
check(config:save(), "save")
local text = g_resources.readFileContents("/area.ztml")
check(text:find("volume: 80", 1, true) ~= nil and not text:find("gone", 1, true), "saved text: " .. text)

-- The round trip through the disk.
check(g_configs.unload("/area.ztml") and g_configs.get("/area.ztml") == nil, "unload")
check(not g_configs.unload("/area.ztml"), "a second unload fails")
check(config:getFileName() == "" and not config:save(), "an unloaded object no longer writes")
local loaded = g_configs.load("/area.ztml")
check(loaded ~= nil and loaded ~= config, "load again")
check(loaded:getValue("volume") == "80" and loaded:getValue("name") == "hero of the: realm", "values survive the disk")
check(not loaded:exists("gone"), "removed keys stay removed")
check(table.concat(loaded:getList("recent"), ",") == "north,south,west", "lists survive the disk")
loaded:clear()
check(not loaded:exists("volume"), "clear")
check(g_configs.unload("/area.ztml"), "unload without saving")
check(g_configs.load("/area.ztml"):getValue("volume") == "80", "an unsaved clear leaves the file alone")

-- Application settings from a malformed file: defaults, and the text is not lost.
local malformed = "volume: 80\n   odd: indentation\n"
check(g_resources.writeFileContents("/settings.ztml", malformed), "write the malformed file")
local errors = {}
g_logger.setOnLog(hold(function(level, message)
  if level >= 4 and message:find("settings.ztml", 1, true) then
    table.insert(errors, message)
  end
end))
check(g_configs.loadSettings("/settings.ztml") == nil, "a malformed settings file does not load")
local settings = g_configs.getSettings()
check(settings ~= nil and settings:getValue("volume") == "" and not settings:exists("volume"), "defaults after a malformed file")
check(g_resources.readFileContents("/settings.ztml") == malformed, "loading leaves the malformed file as it was")
settings:setValue("volume", "30")
g_configs.saveSettings()
-- The unreadable text moves aside before the new settings take its place.
check(g_resources.fileExists("/settings.ztml.bak") and g_resources.readFileContents("/settings.ztml.bak") == malformed,
      "saving keeps the malformed text in settings.ztml.bak")
check(g_configs.loadSettings("") == nil, "loadSettings without a file name")
check(g_configs.loadSettings("/settings.ztml") ~= nil and g_configs.getSettings():getValue("volume") == "30", "the saved settings load")

-- Log callbacks arrive through the dispatcher.
g_dispatcher.addEvent(hold(function()
  check(#errors >= 1 and errors[1]:find("Unable to parse configuration file", 1, true) ~= nil, "the parse error is logged")
  g_logger.info("AREA PASS")
  g_app.exit()
end))
