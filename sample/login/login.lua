-- The login window: account, password, server, port and version; the account's characters once
-- the login service has answered; a character button enters the game world.
--
-- Version 1098 asks the login service of the test world (a framed message of ours, described in
-- tests/gameworld/README.md); version 1310 asks the HTTP JSON login. The password never leaves
-- its hidden edit except inside the encrypted login messages.
local window
local requestId = 0
local pending -- the login whose answer is awaited: version, account, password, host, port
local loginHttp -- held while its answer is awaited

local function child(id)
  return window:recursiveGetChildById(id)
end

local function setStatus(text)
  child("loginStatus"):setText(text)
end

local function showCharacters(worlds, characters, sessionKey)
  local list = child("characterList")
  list:destroyChildren()
  for _, character in ipairs(characters) do
    local world = worlds[character.worldId]
    if world then
      local button = g_ui.createWidget("CharacterButton", list)
      button:setText(character.name .. "  (" .. world.name .. ")")
      button.onClick = function()
        local login = pending
        local reason = GameSetup.apply(login.version)
        if reason then
          setStatus(reason)
          return true
        end
        setStatus("Entering " .. world.name .. " as " .. character.name .. "...")
        local ok, failure = pcall(g_game.loginWorld, login.account, login.password, world.name, world.host, world.port,
          character.name, "", sessionKey or "", "")
        if not ok then
          setStatus(tostring(failure))
        end
        return true
      end
    end
  end
  list:setVisible(#characters > 0)
  setStatus(#characters > 0 and "Choose a character" or "This account has no characters")
end

-- The login service's reply: 0x0B error text, or 0x64 the worlds and characters.
local function readServiceReply(msg)
  local opcode = msg:getU8()
  if opcode == 0x0B then
    setStatus(msg:getString())
    return
  end
  if opcode ~= 0x64 then
    setStatus("The login service sent an unknown reply " .. opcode)
    return
  end
  local worlds, characters = {}, {}
  for _ = 1, msg:getU8() do
    local id = msg:getU8()
    worlds[id] = { name = msg:getString(), host = msg:getString(), port = msg:getU16() }
  end
  for _ = 1, msg:getU8() do
    characters[#characters + 1] = { worldId = msg:getU8(), name = msg:getString() }
  end
  showCharacters(worlds, characters, nil)
end

local function serviceLogin(login)
  local protocol = Protocol.create()
  protocol.onConnect = function(self)
    local msg = OutputMessage.create()
    msg:addU8(0x01)
    msg:addU16(g_game.getOs and g_game.getOs() or 10)
    msg:addU16(login.version)
    msg:addU32(login.version)
    local blockStart = msg:getMessageSize()
    self:generateXteaKey()
    msg:addU8(0)
    for _, word in ipairs(self:getXteaKey()) do
      msg:addU32(word)
    end
    msg:addString(login.account)
    msg:addString(login.password)
    msg:addPaddingBytes(g_crypt.rsaGetSize() - (msg:getMessageSize() - blockStart), 0)
    msg:encryptRsa()
    self:enableChecksum()
    self:send(msg, false)
    self:enableXteaEncryption()
    self:recv()
  end
  protocol.onRecv = function(self, msg)
    local ok, failure = pcall(readServiceReply, msg)
    if not ok then
      setStatus("The login service's reply could not be read: " .. tostring(failure))
    end
    self:disconnect()
  end
  protocol.onError = function(self, text)
    setStatus("Login service: " .. tostring(text))
  end
  protocol:connect(login.host, login.port)
end

-- Outcome calls of LoginHttp.
EnterGame = EnterGame or {}

function EnterGame.loginSuccess(id, sessionJson, worldsJson, charactersJson)
  if id ~= requestId then
    return
  end
  local ok, failure = pcall(function()
    local worlds, characters = {}, {}
    for _, world in ipairs(Json.decode(worldsJson)) do
      worlds[world.id] = { name = world.name, host = world.externaladdress, port = world.externalport }
    end
    for _, character in ipairs(Json.decode(charactersJson)) do
      characters[#characters + 1] = { worldId = character.worldid, name = character.name }
    end
    showCharacters(worlds, characters, Json.decode(sessionJson))
  end)
  if not ok then
    setStatus("The login reply could not be read: " .. tostring(failure))
  end
end

function EnterGame.loginFailed(id, message, code)
  if id == requestId then
    setStatus(message .. " (" .. tostring(code) .. ")")
  end
end

-- Called by the button's onClick handler, written in login.ztui.
function loginButtonPressed(button)
  local login = {
    account = child("accountEdit"):getText(),
    password = child("passwordEdit"):getText(),
    host = child("serverEdit"):getText(),
    port = tonumber(child("portEdit"):getText()),
    version = tonumber(child("versionEdit"):getText()),
  }
  child("characterList"):setVisible(false)
  if login.account == "" then
    setStatus("Enter an account name")
  elseif login.password == "" then
    setStatus("Enter the password of " .. login.account)
  elseif not login.port or login.port < 1 or login.port > 65535 then
    setStatus("Enter a port from 1 to 65535")
  elseif not GameSetup.versions[login.version] then
    setStatus("Enter version 1098 or 1310")
  elseif GameSetup.missingSession() then
    setStatus("This client has no game session yet (g_game." .. GameSetup.missingSession() .. ")")
  else
    local reason = GameSetup.apply(login.version)
    if reason then
      setStatus(reason)
      return true
    end
    pending = login
    requestId = requestId + 1
    setStatus("Logging in as " .. login.account .. "...")
    if GameSetup.versions[login.version].httpLogin then
      -- Plain HTTP only on this machine (the test world has no TLS); elsewhere HTTPS comes first.
      local localHost = login.host == "127.0.0.1" or login.host == "localhost"
      loginHttp = LoginHttp.create()
      loginHttp:httpLogin(login.host, "/login", login.port, login.account, login.password, requestId, localHost, "")
    else
      serviceLogin(login)
    end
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
  if not GameSetup.missingSession() then
    GameSetup.on("onGameStart", function()
      window:hide()
    end)
    GameSetup.on("onGameEnd", function()
      window:show()
      setStatus("Logged out")
    end)
    GameSetup.on("onLoginError", function(message)
      setStatus(message)
    end)
    GameSetup.on("onConnectionError", function(message, code)
      setStatus("Connection: " .. tostring(message) .. " (" .. tostring(code) .. ")")
    end)
  end
  -- Keys travel down the chain of focused children: every widget on the way takes the focus.
  window:focus()
  window:getChildById("accountRow"):focus()
  child("accountEdit"):focus()
end

function terminate()
  if window then
    window:destroy()
    window = nil
  end
end
