-- Modules: load order by priority and dependencies, a broken module beside working ones, sandboxes.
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

local errors = {}
g_logger.setOnLog(hold(function(level, message)
  if level >= 4 then
    table.insert(errors, message)
  end
end))

loadOrder = {}
g_modules.discoverModules()
check(#g_modules.getModules() == 5, "five modules discovered, got " .. #g_modules.getModules())
for _, name in ipairs({ "first", "second", "third", "broken", "sandboxed" }) do
  local module = g_modules.getModule(name)
  check(module ~= nil and module:getName() == name and not module:isLoaded(), "discovered, not loaded: " .. name)
end
check(g_modules.getModule("missing") == nil, "an unknown module is nil")
check(g_modules.getModule("third"):getDescription() == "Lowest priority number, loaded first", "description")

-- Only what lies within the priority bound loads.
g_modules.autoLoadModules(12)
check(table.concat(loadOrder, ",") == "third", "bounded auto-load: " .. table.concat(loadOrder, ","))

g_modules.autoLoadModules(9999)
check(table.concat(loadOrder, ",") == "third,second,first,sandboxed,hook saw 7", "load order: " .. table.concat(loadOrder, ","))
check(not g_modules.getModule("broken"):isLoaded(), "the broken module is not loaded")
for _, name in ipairs({ "first", "second", "third", "sandboxed" }) do
  check(g_modules.getModule(name):isLoaded(), "loaded beside the broken one: " .. name)
end
-- The sandbox keeps its assignments; the globals stay untouched.
check(sandboxValue == nil, "sandboxed globals do not leak")

-- Unload runs the hook; loading again runs the scripts again.
local second = g_modules.getModule("second")
second:unload()
check(not second:isLoaded() and loadOrder[#loadOrder] == "second unloaded", "unload and its hook")
check(second:load() and second:isLoaded() and loadOrder[#loadOrder] == "second", "load again")

-- Log callbacks arrive through the dispatcher, behind what was logged so far.
g_dispatcher.addEvent(hold(function()
  local brokenLogged = false
  for _, message in ipairs(errors) do
    if message:find("Unable to load module 'broken'", 1, true) then
      brokenLogged = true
    end
  end
  check(brokenLogged, "the broken module's error is logged: " .. table.concat(errors, " | "))
  g_logger.info("AREA PASS")
  g_app.exit()
end))
