-- Window: shown by the loops, size and resize with a minimum, title on the display server,
-- visibility, position and fullscreen. Changes reach the window through the main thread, so
-- each step waits for its result; the bound only guards against a hang.
-- The shared checks and step runner.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check = area.check
check(not g_window.isVisible(), "hidden until the loops run")

local function sizeText()
  local size = g_window.getSize()
  return size.width .. "x" .. size.height
end

local title = "Vemrix area window"
local steps = {
  { what = "shown by run", wait = function() return g_window.isVisible() end },
  {
    what = "display size",
    wait = function()
      local display = g_window.getDisplaySize()
      return display.width == 800 and display.height == 600
    end,
  },
  {
    what = "resize",
    act = function()
      g_window.setMinimumSize({ width = 200, height = 150 })
      g_window.resize({ width = 640, height = 480 })
    end,
    wait = function()
      local viewport = g_graphics.getViewportSize()
      return sizeText() == "640x480" and g_window.getWidth() == 640 and g_window.getHeight() == 480 and
             viewport.width == 640 and viewport.height == 480
    end,
  },
  {
    -- The main thread handles both requests in order, and the display server takes its requests
    -- in order: once it shows the title, the resize below the minimum has had its turn.
    what = "a resize below the minimum is ignored and the display server knows the title",
    act = function()
      g_window.resize({ width = 100, height = 100 })
      g_window.setTitle(title)
      g_logger.info("AREA FIND WINDOW " .. title)
    end,
    wait = function()
      if not g_resources.fileExists("/windows-found") then
        return false
      end
      local found = g_resources.readFileContents("/windows-found")
      check(found == "1\n640x480\n" and sizeText() == "640x480",
            "one window of that title, still 640x480: " .. found:gsub("\n", " ") .. "size " .. sizeText())
      return true
    end,
  },
  { what = "hide", act = function() g_window.hide() end, wait = function() return not g_window.isVisible() end },
  { what = "show", act = function() g_window.show() end, wait = function() return g_window.isVisible() end },
  {
    what = "move",
    act = function() g_window.move({ x = 50, y = 60 }) end,
    wait = function()
      local position = g_window.getPosition()
      return position.x == 50 and position.y == 60
    end,
  },
  {
    what = "fullscreen",
    act = function() g_window.setFullscreen(true) end,
    wait = function() return g_window.isFullscreen() and sizeText() == "800x600" end,
  },
  {
    what = "fullscreen off",
    act = function() g_window.setFullscreen(false) end,
    wait = function() return not g_window.isFullscreen() and sizeText() == "640x480" end,
  },
}

area.run(steps, function()
  local position = g_window.getPosition()
  return "size " .. sizeText() .. ", position " .. position.x .. "," .. position.y .. ", visible " .. tostring(g_window.isVisible()) ..
           ", fullscreen " .. tostring(g_window.isFullscreen())
end)
