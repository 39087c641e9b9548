-- The login window: account, password, server, port and version; the account's characters once
-- the login service has answered; a character button enters the game world.
--
-- Version 1098 asks the server's login service (the framed login messages every server of that
-- version speaks); versions 1310 and 1513 ask the HTTP JSON login. Either way the answer carries
-- a session key that the game login sends in place of the account and password. The password
-- never leaves its hidden edit except inside the encrypted login messages.
--
-- The client arguments --login-server=, --login-port=, --login-version= and --login-account= are
-- read here, not by the engine, so its --help does not list them.
local window
local requestId = 0
local pending -- the login whose answer is awaited: version, account, password, host, port
local loginHttp -- held while its answer is awaited
local serviceProtocol -- held while the login service answers
local failed -- a login or connection failure was shown since the last login began
local entering -- the game login until its map is known: { timeout = event, check = function }
local characterButtons = {} -- the buttons of the list shown, in order
local selected -- the index of the character that Enter chooses
local focusLater -- held until the start's focus event has run

-- The five fields in the order Tab walks them, and the settings that keep four of them between
-- runs (never the password). A client argument "--login-<key>=value" fills its field for this run
-- only: a field that still shows it leaves the kept value as it was.
local FIELDS = { "accountEdit", "passwordEdit", "serverEdit", "portEdit", "versionEdit" }
local KEPT = { accountEdit = "account", serverEdit = "server", portEdit = "port", versionEdit = "version" }
local argued = {} -- field id to the value its argument gave
local KEY_TAB, KEY_ENTER, KEY_UP, KEY_DOWN = 2, 5, 14, 15
local KEYBOARD_NONE, KEYBOARD_SHIFT = 0, 4

-- How long a game login may take to reach the game and its map.
GameSetup.gameStartTimeout = GameSetup.gameStartTimeout or 10000
-- What the client logs when a server message cannot be read; the rest of its packet is dropped.
local READ_FAILURES = { "ProtocolGame parse message exception", "Unhandled opcode" }
local LOG_WARNING = 2

local function child(id)
  return window:recursiveGetChildById(id)
end

-- The status line holds a few lines: only the first line of a text is shown, which keeps a
-- script error's traceback out of it.
local function setStatus(text)
  child("loginStatus"):setText((tostring(text):match("^[^\n]*")))
end

local function showFailure(text)
  failed = true
  window:show()
  setStatus(text)
end

local function stopWatchingEntry()
  if entering then
    entering.timeout:cancel()
    entering = nil
    g_logger.setOnLog(nil)
  end
end

-- A game login that does not reach the game is given up: the connection closes, and the
-- character list stays for another try.
local function abandonEntry(reason)
  stopWatchingEntry()
  showFailure(reason .. ". Choose a character to try again")
  g_game.cancelLogin()
  child("characterList"):setVisible(true)
end

-- Until the map is known a message of the login burst that cannot be read leaves the game
-- without its map or never started: the login is given up at once. A global: the logger holds
-- its callback weakly.
function LoginWatchLog(level, text)
  if not entering or level < LOG_WARNING then
    return
  end
  for _, failure in ipairs(READ_FAILURES) do
    if text:find(failure, 1, true) then
      abandonEntry("The server's login messages could not be read")
      return
    end
  end
end

local function enterWorld(world, character, sessionKey)
  local login = pending
  -- A second choice while a game login is under way waits for the first to end.
  local reason = entering and "Already logging in" or GameSetup.apply(login.version)
  if reason then
    setStatus(reason)
    return
  end
  failed = false
  setStatus("Entering " .. world.name .. " as " .. character.name .. "...")
  local ok, failure = pcall(g_game.loginWorld, login.account, login.password, world.name, world.host, world.port,
    character.name, "", sessionKey, "")
  if not ok then
    -- The native text without the call's prefix; setStatus drops the traceback.
    showFailure((tostring(failure):gsub("^C%+%+ call failed: ", "")))
    return
  end
  -- Watched until the map is known: a burst that breaks off or never comes must not strand the player.
  stopWatchingEntry()
  local watch = {}
  watch.check = function()
    if entering == watch then
      abandonEntry("The game did not start within " .. math.floor(GameSetup.gameStartTimeout / 1000) .. " seconds")
    end
  end
  watch.timeout = g_dispatcher.scheduleEvent(watch.check, GameSetup.gameStartTimeout)
  entering = watch
  g_logger.setOnLog(LoginWatchLog)
end

local function selectCharacter(index)
  selected = characterButtons[index] and index or nil
  for i, button in ipairs(characterButtons) do
    button:setChecked(i == selected)
  end
end

local function hideCharacters()
  child("characterList"):setVisible(false)
  selectCharacter(nil)
end

-- worlds by id ({name, host, port}), characters as {worldId, name}.
local function showCharacters(worlds, characters, sessionKey, motd)
  local list = child("characterList")
  list:destroyChildren()
  characterButtons = {}
  for _, character in ipairs(characters) do
    local world = worlds[character.worldId]
    if world then
      local button = g_ui.createWidget("CharacterButton", list)
      local index = #characterButtons + 1
      characterButtons[index] = button
      button:setText(character.name .. "  (" .. world.name .. ")")
      button.onClick = function()
        selectCharacter(index)
        enterWorld(world, character, sessionKey)
        return true
      end
    end
  end
  local shown = #characterButtons
  list:setVisible(shown > 0)
  selectCharacter(1)
  local status = shown > 0 and "Choose a character" or "This account has no characters"
  if motd and motd ~= "" then
    status = status .. ". " .. motd
  end
  setStatus(status)
end

-- Appends one RSA block: the fields written by `write`, zero padding to the key's size, encrypted.
local function addRsaBlock(msg, write)
  local blockStart = msg:getMessageSize()
  write()
  msg:addPaddingBytes(g_crypt.rsaGetSize() - (msg:getMessageSize() - blockStart), 0)
  msg:encryptRsa()
end

local function serviceLogin(login)
  local protocol = Protocol.create()
  serviceProtocol = protocol
  protocol.onConnect = function(self)
    local msg = OutputMessage.create()
    msg:addU8(0x01)
    msg:addU16(g_game.getOs())
    msg:addU16(login.version)
    msg:addU32(login.version)
    -- The signatures of the game data files (thing types, sprites, pictures).
    msg:addU32(g_things.getDatSignature())
    msg:addU32(g_sprites.getSprSignature())
    msg:addU32(0)
    msg:addU8(0)
    self:generateXteaKey()
    addRsaBlock(msg, function()
      msg:addU8(0)
      for _, word in ipairs(self:getXteaKey()) do
        msg:addU32(word)
      end
      msg:addString(login.account)
      msg:addString(login.password)
    end)
    addRsaBlock(msg, function()
      msg:addU8(0)
      msg:addString(login.token or "")
      msg:addU8(0) -- stay logged in
    end)
    self:enableChecksum()
    self:send(msg, false)
    self:enableXteaEncryption()
    self:recv()
  end
  protocol.onRecv = function(self, msg)
    local ok, reply = pcall(CharacterList.readServiceReply, msg, login.version)
    if not ok then
      showFailure("The login service's reply could not be read: " .. tostring(reply))
    elseif reply.failure then
      showFailure(reply.failure)
    else
      showCharacters(reply.worlds, reply.characters, reply.sessionKey, reply.motd)
    end
    self:disconnect()
    serviceProtocol = nil
  end
  protocol.onError = function(self, text)
    showFailure("Login service: " .. tostring(text))
    serviceProtocol = nil
  end
  protocol:connect(login.host, login.port)
end

-- Outcome calls of LoginHttp.
EnterGame = EnterGame or {}

function EnterGame.loginSuccess(id, sessionJson, worldsJson, charactersJson)
  if id ~= requestId then
    return
  end
  loginHttp = nil
  local ok, worlds, characters, sessionKey = pcall(CharacterList.readJson, sessionJson, worldsJson, charactersJson)
  if ok then
    showCharacters(worlds, characters, sessionKey)
  else
    showFailure("The login reply could not be read: " .. tostring(worlds))
  end
end

function EnterGame.loginFailed(id, message, code)
  if id == requestId then
    loginHttp = nil
    showFailure(message .. " (" .. tostring(code) .. ")")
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
  if entering or (not GameSetup.missingSession() and g_game.isLogging()) then
    setStatus("Already logging in")
    return true
  end
  hideCharacters()
  if login.account == "" then
    setStatus("Enter an account name")
  elseif login.password == "" then
    setStatus("Enter the password of " .. login.account)
  elseif not login.port or login.port < 1 or login.port > 65535 then
    setStatus("Enter a port from 1 to 65535")
  elseif not GameSetup.versions[login.version] then
    setStatus("Enter version " .. GameSetup.versionList())
  elseif GameSetup.missingSession() then
    setStatus("This client has no game session yet (g_game." .. GameSetup.missingSession() .. ")")
  else
    local reason = GameSetup.apply(login.version)
    if reason then
      setStatus(reason)
      return true
    end
    pending = login
    failed = false
    -- Only what the player typed is kept.
    for id, key in pairs(KEPT) do
      local text = child(id):getText()
      if text ~= argued[id] then
        GameSetup.remember("login-" .. key, text)
      end
    end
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

-- Keys travel down the chain of focused children: every widget on the way takes the focus.
local function focusField(index)
  local edit = child(FIELDS[index])
  window:raise()
  window:focus()
  edit:getParent():focus()
  edit:focus()
end

local function focusFirstEmpty()
  if not window or not window:isVisible() then
    return
  end
  for index, id in ipairs(FIELDS) do
    if child(id):getText() == "" then
      focusField(index)
      return
    end
  end
  focusField(#FIELDS)
end

-- Tab and Shift+Tab walk the five fields round.
local function onFieldKey(index, keyCode, modifiers)
  if keyCode ~= KEY_TAB or (modifiers ~= KEYBOARD_NONE and modifiers ~= KEYBOARD_SHIFT) then
    return false
  end
  local step = modifiers == KEYBOARD_SHIFT and -1 or 1
  focusField((index - 1 + step) % #FIELDS + 1)
  return true
end

-- Enter logs in, or enters with the selected character once the list is shown; the arrows choose it.
local function onWindowKey(self, keyCode, modifiers)
  if modifiers ~= KEYBOARD_NONE then
    return false
  end
  if keyCode == KEY_ENTER then
    if selected and child("characterList"):isVisible() then
      characterButtons[selected].onClick(characterButtons[selected])
    else
      loginButtonPressed(child("loginButton"))
    end
    return true
  end
  if (keyCode == KEY_UP or keyCode == KEY_DOWN) and selected then
    local step = keyCode == KEY_UP and -1 or 1
    selectCharacter(math.max(1, math.min(#characterButtons, selected + step)))
    return true
  end
  return false
end

-- Focuses the first empty field once the events queued now have run: a module loaded later, or
-- the game window as it hides, may move the focus meanwhile.
local function focusFirstEmptySoon()
  if not focusLater then
    focusLater = function()
      focusLater = nil
      focusFirstEmpty()
    end
    g_dispatcher.addEvent(focusLater)
  end
end

-- The kept values, then the client's arguments (scripts/run names its world's server, port and version).
local function fillFields()
  local options = g_app.getStartupOptions()
  for id, key in pairs(KEPT) do
    argued[id] = options:match("%-%-login%-" .. key .. "=(%S+)")
    local value = argued[id] or GameSetup.setting("login-" .. key)
    if value then
      child(id):setText(value)
    end
  end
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
    GameSetup.on("onMapKnown", stopWatchingEntry)
    GameSetup.on("onGameEnd", function()
      stopWatchingEntry()
      window:show()
      focusFirstEmptySoon()
      -- A failure shown in the same tick (a lost connection ends the game too) stays visible.
      if not failed then
        setStatus("Logged out")
      end
    end)
    GameSetup.on("onLoginError", function(message)
      stopWatchingEntry()
      showFailure(message)
    end)
    GameSetup.on("onConnectionError", function(message, code)
      stopWatchingEntry()
      showFailure("Connection: " .. tostring(message) .. " (" .. tostring(code) .. ")")
    end)
  end
  fillFields()
  for index, id in ipairs(FIELDS) do
    local edit = child(id)
    edit.onKeyPress = function(self, keyCode, modifiers)
      return onFieldKey(index, keyCode, modifiers)
    end
    -- A changed account, server, port or version asks again: the list shown is no longer its answer.
    edit.onTextChange = function()
      if child("characterList"):isVisible() then
        hideCharacters()
      end
    end
  end
  window.onKeyPress = onWindowKey
  focusFirstEmptySoon()
end

function terminate()
  stopWatchingEntry()
  if window then
    window:destroy()
    window = nil
  end
end
