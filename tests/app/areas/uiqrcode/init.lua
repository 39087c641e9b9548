-- QR-code widget on the screen: the widget shows a known text, scaled up to a fixed size, and
-- the test script decodes the screenshot (qrcode.txt names it and the text). The 30 s bound
-- only guards against a hang.

-- The shared checks, step runner and screenshot step.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check = area.check

local text = "Vemrix area 2026: QR code read back"
-- Screen pixels per module: large enough that the scaled texture's sampling cannot blur it away.
local scale = 6
local ui, code

local function laidOut()
  local rect = code:getRect()
  return ui:getWidth() == g_window.getWidth() and ui:getHeight() == g_window.getHeight() and
           rect.x == math.floor((ui:getWidth() - rect.width) / 2) and rect.width % scale == 0 and rect.width > 100
end

local steps = {
  { what = "shown by run", wait = function() return g_window.isVisible() end },
  {
    what = "the code is scaled up and laid out",
    act = function()
      ui = g_ui.displayUI("/qrcode.ztui")
      check(ui ~= nil, "the UI loads")
      code = ui:getChildById("code")
      check(code:getCode() == text and code:getCodeBorder() == 4, "code and border read back")
      -- Without a size the widget takes the texture's: one pixel per module, the border on each side.
      local side = code:getWidth()
      local modules = side - 2 * 4
      check(code:getHeight() == side and modules >= 21 and (modules - 21) % 4 == 0,
            "the widget is as large as the code: " .. code:getWidth() .. "x" .. code:getHeight())
      code:setImageAutoResize(false)
      code:resize(side * scale, side * scale)
    end,
    wait = laidOut,
  },
  area.screenshot("the screenshot", "qr-code.png", laidOut),
  {
    what = "the scaled code stays square",
    act = function() check(code:getWidth() == code:getHeight(), "the scaled code stays square") end,
  },
}

area.run(steps, function()
  return "visible " .. tostring(g_window.isVisible()) .. (code and (", code " .. code:getWidth() .. "x" .. code:getHeight()) or "")
end)
