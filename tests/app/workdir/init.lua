-- Integration probe: checks the scripting API and the loops, and ends the program. A failed
-- check is fatal (non-zero exit code); the test script sends SIGTERM once "PROBE READY" is
-- logged and expects a clean shutdown with exit code 0.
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
check(outDir ~= nil, "startup options carry --probe-out: '" .. g_app.getStartupOptions() .. "'")

check(g_app.getName() == "Vemrix", "application name")
check(g_app.getCompactName() == "vemrix", "compact name")
check(g_app.getVersion() == "4.x", "version")

local uuid = g_crypt.genUUID()
check(#uuid == 36 and uuid:match("^%x+%-%x+%-4%x+%-[89ab]%x+%-%x+$") ~= nil, "g_crypt.genUUID: " .. uuid)
local machine = g_crypt.getMachineUUID()
check(#machine == 56 and g_crypt.getMachineUUID() == machine, "g_crypt.getMachineUUID is stable")
check(g_crypt.setMachineUUID(machine) == true and g_crypt.getMachineUUID() == machine, "g_crypt.setMachineUUID restores")
check(g_crypt.setMachineUUID("") == false, "g_crypt.setMachineUUID of an empty text")
check(g_crypt.decrypt(g_crypt.encrypt("secret")) == "secret", "g_crypt.encrypt round trip")
check(g_crypt.setMachineUUID(g_crypt.encrypt(g_crypt.genUUID())) == false, "machine-key text is not a stored UUID")
check(not pcall(g_crypt.decrypt, "not base64!"), "g_crypt.decrypt of bad Base64 fails")
check(g_crypt.crc32("abc", false) == "352441c2" and g_crypt.crc32("abc", true) == "352441C2", "g_crypt.crc32")
check(g_crypt.sha256("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "g_crypt.sha256")
check(g_crypt.rsaGetSize() >= 0, "g_crypt.rsaGetSize")
g_crypt.rsaSetPublicKey("3233", "17")
check(g_crypt.rsaGetSize() == 2, "g_crypt.rsaSetPublicKey sets the modulus")

check(iptostring(0x0100007F) == "127.0.0.1" and stringtoip("127.0.0.1") == 0x0100007F, "iptostring/stringtoip")
local subnet = listSubnetAddresses(stringtoip("192.168.1.0"), 30)
check(#subnet == 3 and subnet[1] == stringtoip("192.168.1.1") and subnet[3] == stringtoip("192.168.1.3"), "listSubnetAddresses")
check(ucwords("hello big world") == "Hello Big World", "ucwords")
invalidateEventCache()
check(g_app.getBuildCommit() == "desenv", "build commit")
check(not g_app.isRunning(), "not running before the loops")
check(not g_app.isStopping(), "not stopping at start")
check(g_resources.getWorkDir():find("^/.*/$") ~= nil, "work dir " .. g_resources.getWorkDir())
check(g_resources.fileExists("/init.lua"), "init.lua in the file system")
check(g_platform.getProcessId() > 0, "process id")
check(g_platform.isDesktop(), "desktop device")
check(g_clock.realMillis() >= 0, "clock")
check(g_logger.getLevel() <= 2, "logger level")
check(type(g_app.exit) == "function" and type(g_app.restart) == "function", "exit and restart bound")
check(g_stats.types() == 7, "statistics types")
check(type(g_stats.get(4, 10, false)) == "string", "statistics report")
local message = OutputMessage.create()
message:addU16(513)
check(message:getMessageSize() == 2, "network messages reach scripts")

g_modules.discoverModules()
g_modules.autoLoadModules(9999)
local probe = g_modules.getModule("probe")
check(probe ~= nil and probe:isLoaded(), "probe module loaded")
check(probeModuleValue == 42 and probeLoaded == true, "probe module script and hook ran")

check(g_resources.setWriteDir(outDir, false), "write dir " .. outDir)

local logged = {}
g_logger.setOnLog(hold(function(level, message)
  if message:find("probe%-log") then
    table.insert(logged, level)
  end
end))
g_logger.warning("probe-log warning")

local order = {}
g_dispatcher.addEvent(hold(function() table.insert(order, "event") end))
g_dispatcher.scheduleEvent(hold(function() table.insert(order, "scheduled") end), 50)
local cycles = 0
local cycle
cycle = g_dispatcher.cycleEvent(hold(function()
  cycles = cycles + 1
  if cycles == 3 then
    cycle:cancel()
  end
end), 20)
local canceled = g_dispatcher.scheduleEvent(hold(function() check(false, "a canceled event ran") end), 10)
canceled:cancel()
check(canceled:isCanceled(), "canceled flag")

-- Paints every pixel red through the screen shader: the screenshot shows that frames are drawn.
g_shaders.createFragmentShaderFromCode("probe-red", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }", false)
g_shaders.setScreenShader("probe-red")
g_window.setTitle("Vemrix probe")

local ran = false
local fps = 0
local closes = 0
g_app.onRun = function() ran = true end
g_app.onFps = function(value) fps = value end
g_app.onExit = function() g_logger.info("PROBE onExit") end
g_app.onTerminate = function() g_logger.info("PROBE onTerminate") end
g_app.onClose = function()
  closes = closes + 1
  g_logger.info("PROBE onClose " .. closes)
  if closes > 1 then
    return false
  end
  -- The first close request (the console signal) is kept: the application goes on running.
  g_dispatcher.scheduleEvent(hold(function()
    check(g_app.isRunning() and not g_app.isStopping(), "still running after a kept close request")
    g_logger.info("PROBE KEPT RUNNING")
  end), 200)
  return true
end

local started = g_clock.millis()
local shot = false
local waiter
waiter = g_dispatcher.cycleEvent(hold(function()
  if g_clock.millis() - started > 30000 then
    check(false, "timed out: ran=" .. tostring(ran) .. " fps=" .. fps .. " cycles=" .. cycles)
  end
  if not (ran and fps > 0 and cycles == 3 and #order == 2) then
    return
  end
  if not shot then
    shot = true
    g_app.doScreenshot("probe.png")
    return
  end
  waiter:cancel()
  check(order[1] == "event" and order[2] == "scheduled", "event order")
  check(g_app.isRunning(), "running inside the loops")
  check(g_window.isVisible(), "window shown by run")
  local size = g_window.getSize()
  check(size.width > 0 and size.height > 0, "window size")
  local viewport = g_graphics.getViewportSize()
  check(viewport.width == size.width and viewport.height == size.height, "viewport follows the window")
  check(g_app.getFps() > 0 and g_app.getGraphicsFps() == g_app.getFps(), "frame counts")
  check(#logged == 1 and logged[1] == 3, "onLog saw the warning")
  g_logger.info("PROBE READY")
end), 100)
