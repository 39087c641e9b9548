-- Layouts on a real window: an anchored group, a vertical box, a horizontal box aligned right
-- and a grid of solid blocks. The rectangles are checked from here, the screenshots' pixels by
-- the test script (pixels.txt); after the display server resizes the window, the anchored and
-- stretched parts follow while the rest stays. Each step waits for its condition; the 30 s bound
-- only guards against a hang.
-- The shared checks, requests, step runner and screenshot step.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check, xdotool = area.check, area.xdotool

-- Rectangles as x, y, width, height in window coordinates.
local common = {
  belowStretch = { 10, 34, 30, 20 }, -- 5 below its sibling's bottom edge
  vbox = { 10, 60, 100, 86 }, -- fitted: 20 + 30 + 16, two spacings, two paddings
  v1 = { 14, 64, 92, 20 },
  v2 = { 24, 90, 72, 30 }, -- the content width less both margins
  v3 = { 40, 126, 40, 16 }, -- fixed size, centred
  grid = { 10, 155, 130, 55 }, -- 10 below the fitted box; fitted to two rows
  g1 = { 15, 160, 30, 20 },
  g2 = { 53, 160, 27, 20 }, -- the cell less the left margin
  g3 = { 85, 160, 30, 20 },
  g4 = { 15, 185, 30, 20 },
  g5 = { 50, 185, 30, 20 },
}
local expected = {
  ["640x480"] = {
    stretch = { 10, 10, 620, 20 },
    corner = { 570, 430, 60, 40 },
    centred = { 300, 220, 40, 40 },
    hbox = { 130, 60, 500, 50 },
    h1 = { 523, 60, 30, 50 },
    h2 = { 561, 60, 40, 20 }, -- fixed size, at the top
    h3 = { 609, 65, 20, 40 }, -- one pixel left of the content's right edge
  },
  ["700x520"] = {
    stretch = { 10, 10, 680, 20 },
    corner = { 630, 470, 60, 40 },
    centred = { 330, 240, 40, 40 },
    hbox = { 130, 60, 560, 50 },
    h1 = { 583, 60, 30, 50 },
    h2 = { 621, 60, 40, 20 },
    h3 = { 669, 65, 20, 40 },
  },
}

local ui
-- The widgets whose rectangles differ from the expected ones for a window size, as text.
local function misplaced(size)
  local want = {}
  for id, rect in pairs(common) do
    want[id] = rect
  end
  for id, rect in pairs(expected[size]) do
    want[id] = rect
  end
  return area.misplaced(want, function(id) return ui:recursiveGetChildById(id) end)
end
local windowSize = area.windowSize

local function uiSize()
  return ui:getWidth() .. "x" .. ui:getHeight()
end

local title = "Vemrix area ui layouts"
local answered
local steps = {
  area.windowStep(title, { width = 640, height = 480 }),
  {
    what = "every rectangle is laid out",
    act = function()
      ui = g_ui.displayUI("/layouts.ztui")
      check(ui ~= nil, "the UI loads")
      check(not ui:getChildById("grid"):getChildById("gHidden"):isVisible(), "the hidden cell stays hidden")
    end,
    -- The fitted heights arrive one dispatcher pass after the layout that computed them.
    wait = function() return uiSize() == "640x480" and misplaced("640x480") == "" end,
    failure = function() return misplaced("640x480") end,
  },
  area.screenshot("the screenshot at 640x480", "layouts.png"),
  {
    what = "the display server resizes the window and the anchored parts follow",
    act = function() answered = xdotool("windowsize %w 700 520") end,
    wait = function()
      return answered() and windowSize() == "700x520" and uiSize() == "700x520" and misplaced("700x520") == ""
    end,
    failure = function() return "window " .. windowSize() .. ", " .. misplaced("700x520") end,
  },
  area.screenshot("the screenshot at 700x520", "layouts-resized.png"),
}

area.run(steps)
