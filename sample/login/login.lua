local window

-- Called by the button's onClick handler, written in login.ztui. Only the account name is
-- shown: the password never leaves its hidden edit.
function loginButtonPressed(button)
  local name = window:recursiveGetChildById("accountEdit"):getText()
  local password = window:recursiveGetChildById("passwordEdit"):getText()
  local status = window:recursiveGetChildById("loginStatus")
  if name == "" then
    status:setText("Enter an account name")
  elseif password == "" then
    status:setText("Enter the password of " .. name)
  else
    status:setText("Logging in as " .. name .. "...")
  end
  return true
end

function init()
  -- The texts are drawn with DejaVu from the system's fonts (Debian's fonts-dejavu-core).
  if not g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true) then
    g_logger.warning("login: no DejaVu fonts, the texts stay invisible")
  end
  window = g_ui.displayUI("/login/login.ztui")
  if not window then
    g_logger.error("login: the window could not be loaded")
    return
  end
  -- Keys travel down the chain of focused children: every widget on the way takes the focus.
  window:focus()
  window:getChildById("accountRow"):focus()
  window:recursiveGetChildById("accountEdit"):focus()
end

function terminate()
  if window then
    window:destroy()
    window = nil
  end
end
