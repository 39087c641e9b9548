-- Widget drawing: clipping, opacity and rotation as they reach the screen. The area loads a UI,
-- takes a screenshot once the widgets are laid out and drawn, and the test script checks the
-- pixels listed in pixels.txt. The 30 s bound only guards against a hang.
local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

local outDir = g_app.getStartupOptions():match("%-%-probe%-out=(%S+)")
check(outDir ~= nil and g_resources.setWriteDir(outDir, false), "write dir")

local ui
local started = g_clock.realMillis()
local framesAfterLayout = 0
local shot = false
local waiter
-- A global: the dispatcher holds its functions weakly.
function areaTick()
  if g_clock.realMillis() - started >= 30000 then
    local state = "visible " .. tostring(g_window.isVisible()) .. ", shot " .. tostring(shot) .. ", window " ..
                    g_window.getWidth() .. "x" .. g_window.getHeight()
    if ui then
      local rotated = ui:getChildById("rotated")
      state = state .. ", ui " .. ui:getWidth() .. "x" .. ui:getHeight() .. ", rotated at " .. rotated:getX() .. " by " ..
                rotated:getRotation() .. ", clipping " .. tostring(ui:getChildById("clipper"):isClipping())
    end
    check(false, "timed out: " .. state)
  end
  if not g_window.isVisible() then
    return
  end
  if not ui then
    ui = g_ui.displayUI("/draw.ztui")
    check(ui ~= nil, "the UI loads")
    return
  end
  local rotated = ui:getChildById("rotated")
  -- The pixels checked lie within 400 x 240 of the top-left corner, inside any window size.
  local laidOut = ui:getWidth() == g_window.getWidth() and ui:getHeight() == g_window.getHeight() and rotated:getX() == 260 and
                    rotated:getRotation() == 90 and ui:getChildById("clipper"):isClipping()
  if not laidOut then
    return
  end
  -- A few frames after the layout settled, so that the drawn frame shows it.
  framesAfterLayout = framesAfterLayout + 1
  if framesAfterLayout < 5 then
    return
  end
  if not shot then
    shot = true
    g_app.doScreenshot("ui-draw.png")
    return
  end
  -- A worker writes the file: it is complete once it ends with the PNG's end chunk.
  if not g_resources.fileExists("/ui-draw.png") or
     g_resources.readFileContents("/ui-draw.png"):sub(-8) ~= "IEND\174\066\096\130" then
    return
  end
  waiter:cancel()
  check(math.abs(ui:getChildById("halfOpaque"):getOpacity() - 0.5) < 0.001, "opacity read back")
  g_logger.info("AREA PASS")
  g_app.exit()
end
waiter = g_dispatcher.cycleEvent(areaTick, 50)
