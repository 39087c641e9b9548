-- os.exit while the loops run: both loops stop, the orderly shut-down runs (onTerminate) and
-- the process ends with the script's code, its log written out.
local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

local outDir = g_app.getStartupOptions():match("%-%-probe%-out=(%S+)")
check(outDir ~= nil, "startup options carry --probe-out")
g_logger.setLogFile(outDir .. "/area.log")

local exited = false
g_app.onTerminate = function()
  check(exited, "the shut-down follows os.exit")
  check(not g_app.isRunning(), "the loops have ended")
  g_logger.info("AREA PASS")
end

check(not pcall(os.exit, "seven"), "a code that is no number is refused")

-- Start-up polls the dispatcher before the loops run: wait for them.
local waiting
-- A global: the dispatcher holds its functions weakly.
function areaTick()
  if not g_app.isRunning() then
    return
  end
  waiting:cancel()
  os.exit(7)
  -- The call runs to its end; the loops stop at their next check.
  exited = true
  check(g_app.isStopping(), "os.exit stops the loops")
end
waiting = g_dispatcher.cycleEvent(areaTick, 20)
