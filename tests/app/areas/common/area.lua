-- What the areas share: checks, requests to the test script (xdotool, the X clipboard), the step
-- runner, and steps that find the window and take a screenshot. An area loads it with dofile after
-- adding this folder to the search paths (integration.sh copies it beside the area's work directory).
area = {}

-- A failed check ends the client; the test script sees the text in the log.
function area.check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

-- The test script answers through files in its output folder, which becomes the write dir.
area.outDir = g_app.getStartupOptions():match("%-%-probe%-out=(%S+)")
area.check(area.outDir ~= nil and g_resources.setWriteDir(area.outDir, false), "write dir")

local xdotoolRequests = 0
-- Asks the test script to run xdotool; the result tells whether it has run.
function area.xdotool(arguments)
  xdotoolRequests = xdotoolRequests + 1
  local id = xdotoolRequests
  g_logger.info("AREA XDOTOOL " .. id .. " " .. arguments)
  return function()
    return g_resources.fileExists("/xdotool-" .. id)
  end
end

local clipboardRequests = 0
-- Asks the test script to put a text on the X clipboard (SET) or to fail the area unless the
-- clipboard holds it (EXPECT); line breaks travel as \n. The result tells whether it has run.
function area.clipboard(kind, text)
  clipboardRequests = clipboardRequests + 1
  local id = clipboardRequests
  g_logger.info("AREA CLIPBOARD " .. id .. " " .. kind .. " " .. text:gsub("\n", "\\n"))
  return function()
    return g_resources.fileExists("/clipboard-" .. id)
  end
end

-- A step that titles the window, shows it at the given size (when given) and waits until the
-- test script has found it by that title: xdotool's %w stands for it from then on.
function area.windowStep(title, size)
  local function sizeHolds()
    local position = g_window.getPosition()
    return not size or (g_window.getWidth() == size.width and g_window.getHeight() == size.height and position.x == 0 and position.y == 0)
  end
  return {
    what = "the window is shown" .. (size and (" at " .. size.width .. "x" .. size.height) or "") .. " and found",
    act = function()
      g_window.setTitle(title)
      if size then
        g_window.resize(size)
        -- At the screen's corner, so that every point of the window is a point of the screen: the
        -- pointer cannot reach what lies beyond the screen's edge.
        g_window.move({ x = 0, y = 0 })
      end
      g_logger.info("AREA FIND WINDOW " .. title)
    end,
    wait = function()
      -- A module may retitle the window while the test script looks (the sample's demo shows its
      -- frame rate every second): the title is the area's until the window is found.
      if not g_resources.fileExists("/windows-found") then
        g_window.setTitle(title)
        return false
      end
      return g_window.isVisible() and sizeHolds()
    end,
    failure = function()
      return "visible " .. tostring(g_window.isVisible()) .. ", window " .. g_window.getWidth() .. "x" .. g_window.getHeight() ..
               ", found " .. tostring(g_resources.fileExists("/windows-found"))
    end,
  }
end

-- The window's size as "WxH".
function area.windowSize()
  return g_window.getWidth() .. "x" .. g_window.getHeight()
end

-- The widgets whose rectangles differ from the expected ones, as text: `expected` maps ids to
-- { x, y, width, height } in window coordinates, `find` gives the widget of an id (nil: missing).
function area.misplaced(expected, find)
  local wrong = {}
  for id, want in pairs(expected) do
    local widget = find(id)
    if not widget then
      wrong[#wrong + 1] = id .. " missing"
    else
      local rect = widget:getRect()
      if rect.x ~= want[1] or rect.y ~= want[2] or rect.width ~= want[3] or rect.height ~= want[4] then
        wrong[#wrong + 1] = id .. " at " .. rect.x .. "," .. rect.y .. " " .. rect.width .. "x" .. rect.height
      end
    end
  end
  table.sort(wrong)
  return table.concat(wrong, "; ")
end

-- A worker writes screenshots: a file is complete once it ends with the PNG's end chunk.
local function pngComplete(name)
  return g_resources.fileExists("/" .. name) and g_resources.readFileContents("/" .. name):sub(-8) == "IEND\174\066\096\130"
end

-- A step that takes a screenshot once the layout has held for a few frames, so that the drawn
-- frame shows it, and waits until the whole file is written. Frames in which `settled` (when
-- given) does not hold are not counted.
function area.screenshot(what, name, settled)
  local frames, taken
  return {
    what = what,
    act = function()
      frames = 0
      taken = false
    end,
    wait = function()
      if settled and not settled() then
        return false
      end
      frames = frames + 1
      if frames < 5 then
        return false
      end
      if not taken then
        taken = true
        g_app.doScreenshot(name)
        return false
      end
      return pngComplete(name)
    end,
    failure = function()
      return "settled frames " .. frames .. ", " .. (taken and ("taken, " .. name .. " incomplete") or "not taken")
    end,
  }
end

-- Bounds each step: a guard against a hang, not a verdict on speed.
local STEP_LIMIT = 30000
-- The runner's pace.
local TICK = 50

-- Runs the steps in order, one tick every 50 ms. A step is a table: `what` names it; `act` (when
-- given) runs once as it starts; after `settle` ms (when given) `wait` (when given) is asked each
-- tick until it holds. A step that does not get there within 30 s fails the area with its name,
-- its `failure` text and the text of `describe` (when given). "AREA PASS" and the end of the
-- program follow the last step.
function area.run(steps, describe)
  local index = 0
  local stepStart

  local function failureText(step)
    local text = step.what
    if step.failure then
      text = text .. ": " .. step.failure()
    end
    if describe then
      text = text .. " (" .. describe() .. ")"
    end
    return text
  end

  local function advance()
    local step = steps[index]
    if step then
      local elapsed = g_clock.realMillis() - stepStart
      if elapsed < (step.settle or 0) or (step.wait and not step.wait()) then
        area.check(elapsed < STEP_LIMIT, failureText(step))
        return
      end
    end
    index = index + 1
    step = steps[index]
    if not step then
      area.stepper:cancel()
      g_logger.info("AREA PASS")
      g_app.exit()
      return
    end
    stepStart = g_clock.realMillis()
    if step.act then
      step.act()
    end
  end

  -- The dispatcher holds the function weakly: the table keeps it from the garbage collector.
  area.tick = function()
    -- A script error in a step fails the area at once.
    local ok, message = pcall(advance)
    area.check(ok, "step " .. index .. " (" .. (steps[index] and steps[index].what or "the end") .. "): " .. tostring(message))
  end
  area.stepper = g_dispatcher.cycleEvent(area.tick, TICK)
end
