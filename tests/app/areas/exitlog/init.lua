-- g_app.exit while the logger's onLog callback is a function that has been collected: every
-- message reports the expired callback once, and the shut-down still runs to its end.
local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

g_app.onTerminate = function()
  check(not g_app.isRunning(), "the loops have ended")
  g_logger.info("AREA PASS")
end

-- Settings without a write directory: saving them at the end logs an error after the dispatcher
-- has shut down, while the collected callback is still set.
g_configs.loadSettings("/settings.ztml")

-- Held by nothing but the logger's weak reference.
g_logger.setOnLog(function() end)
collectgarbage()
collectgarbage()
g_logger.info("the collected callback is reported once for this line")

local waiting
-- A global: the dispatcher holds its functions weakly.
function areaTick()
  if not g_app.isRunning() then
    return
  end
  waiting:cancel()
  g_logger.info("exiting with the collected callback still set")
  g_app.exit()
end
waiting = g_dispatcher.cycleEvent(areaTick, 20)
