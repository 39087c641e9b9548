-- Widget drawing: clipping, opacity and rotation as they reach the screen. The area loads a UI,
-- takes a screenshot once the widgets are laid out and drawn, and the test script checks the
-- pixels listed in pixels.txt. The 30 s bound only guards against a hang.

-- The shared checks, step runner and screenshot step.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check = area.check

local ui

local function laidOut()
  local rotated = ui:getChildById("rotated")
  -- The pixels checked lie within 400 x 240 of the top-left corner, inside any window size.
  return ui:getWidth() == g_window.getWidth() and ui:getHeight() == g_window.getHeight() and rotated:getX() == 260 and
           rotated:getRotation() == 90 and ui:getChildById("clipper"):isClipping()
end

local steps = {
  { what = "shown by run", wait = function() return g_window.isVisible() end },
  {
    what = "the UI loads and is laid out",
    act = function()
      ui = g_ui.displayUI("/draw.ztui")
      check(ui ~= nil, "the UI loads")
    end,
    wait = laidOut,
  },
  area.screenshot("the screenshot", "ui-draw.png", laidOut),
  {
    what = "opacity read back",
    act = function() check(math.abs(ui:getChildById("halfOpaque"):getOpacity() - 0.5) < 0.001, "opacity read back") end,
  },
}

area.run(steps, function()
  local state = "visible " .. tostring(g_window.isVisible()) .. ", window " .. g_window.getWidth() .. "x" .. g_window.getHeight()
  if ui then
    local rotated = ui:getChildById("rotated")
    state = state .. ", ui " .. ui:getWidth() .. "x" .. ui:getHeight() .. ", rotated at " .. rotated:getX() .. " by " ..
              rotated:getRotation() .. ", clipping " .. tostring(ui:getChildById("clipper"):isClipping())
  end
  return state
end)
