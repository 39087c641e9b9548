local window
local presses = 0

-- Called by the button's onClick handler, written in uidemo.ztui.
function uidemoButtonPressed(button)
  presses = presses + 1
  local label = button:getParent():getChildById("greeting")
  label:setText(presses == 1 and "Pressed once" or ("Pressed " .. presses .. " times"))
  return true
end

function init()
  -- The labels are drawn with DejaVu from the system's fonts (Debian's fonts-dejavu-core).
  if not g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true) then
    g_logger.warning("uidemo: no DejaVu fonts, the texts stay invisible")
  end
  -- Loading the file also imports the styles it declares.
  window = g_ui.displayUI("/uidemo/uidemo.ztui")
  if not window then
    g_logger.error("uidemo: the window could not be loaded")
    return
  end
  g_logger.info("uidemo window shown: " .. window:getId())
end

function terminate()
  if window then
    window:destroy()
    window = nil
  end
end
