-- The X server goes away under the running client: the client ends through its orderly
-- shut-down, its settings saved. The script that runs it kills the server on "AREA DISPLAY READY".
-- The shared checks and write dir.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check = area.check
g_logger.setLogFile(area.outDir .. "/area.log")

check(g_resources.writeFileContents("/settings.ztml", "lost: not yet\n"), "write the settings file")
local settings = g_configs.loadSettings("/settings.ztml")
check(settings ~= nil and settings:getValue("lost") == "not yet", "settings load")

g_app.onTerminate = function()
  check(not g_app.isRunning(), "the loops have ended")
  g_logger.info("AREA PASS")
end

local waiting
-- A global: the dispatcher holds its functions weakly.
function areaTick()
  if not g_app.isRunning() or not g_window.isVisible() then
    return
  end
  waiting:cancel()
  -- Saved only by the shut-down: nothing else writes the settings.
  settings:setValue("lost", "saved at the end")
  g_logger.info("AREA DISPLAY READY")
end
waiting = g_dispatcher.cycleEvent(areaTick, 20)
