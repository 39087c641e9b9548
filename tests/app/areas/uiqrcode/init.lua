-- QR-code widget on the screen: the widget shows a known text, scaled up to a fixed size, and
-- the test script decodes the screenshot (qrcode.txt names it and the text). The 30 s bound
-- only guards against a hang.
local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

local outDir = g_app.getStartupOptions():match("%-%-probe%-out=(%S+)")
check(outDir ~= nil and g_resources.setWriteDir(outDir, false), "write dir")

local text = "Vemrix area 2026: QR code read back"
-- Screen pixels per module: large enough that the scaled texture's sampling cannot blur it away.
local scale = 6
local ui, code
local started = g_clock.realMillis()
local framesAfterLayout = 0
local shot = false
local waiter
-- The dispatcher holds the function weakly: a global keeps it from the garbage collector.
areaTick = function()
  check(g_clock.realMillis() - started < 30000, "timed out: visible " .. tostring(g_window.isVisible()) .. ", shot " ..
          tostring(shot) .. (code and (", code " .. code:getWidth() .. "x" .. code:getHeight()) or ""))
  if not g_window.isVisible() then
    return
  end
  if not ui then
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
    return
  end
  local rect = code:getRect()
  local laidOut = ui:getWidth() == g_window.getWidth() and ui:getHeight() == g_window.getHeight() and rect.x ==
                    math.floor((ui:getWidth() - rect.width) / 2) and rect.width % scale == 0 and rect.width > 100
  if not laidOut then
    return
  end
  framesAfterLayout = framesAfterLayout + 1
  if framesAfterLayout < 5 then
    return
  end
  if not shot then
    shot = true
    g_app.doScreenshot("qr-code.png")
    return
  end
  -- A worker writes the file: it is complete once it ends with the PNG's end chunk.
  if not g_resources.fileExists("/qr-code.png") or
     g_resources.readFileContents("/qr-code.png"):sub(-8) ~= "IEND\174\066\096\130" then
    return
  end
  waiter:cancel()
  check(code:getWidth() == code:getHeight(), "the scaled code stays square")
  g_logger.info("AREA PASS")
  g_app.exit()
end
waiter = g_dispatcher.cycleEvent(areaTick, 50)
