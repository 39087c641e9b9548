-- The game screen: the map widget follows the local player; arrow keys walk (with Ctrl they
-- turn), a left click walks to the tile, Enter moves to the chat line and sends what was typed
-- (aloud, or to an NPC that talks with the player).
local window
local map
local chatLines
local chatEdit
local hiddenWindows = {} -- the other windows of the root, hidden while the game is shown

local MAX_CHAT_LINES = 6
-- Key codes of the input events and the directions of the session.
local KEY_ENTER, KEY_ESCAPE, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT = 5, 1, 14, 15, 16, 17
local KEYBOARD_CTRL = 17
local MOUSE_LEFT = 1
local DIRECTION_OF_KEY = { [KEY_UP] = 0, [KEY_RIGHT] = 1, [KEY_DOWN] = 2, [KEY_LEFT] = 3 }

-- The server's own texts (welcome, a refused log-out, the last visit) stand apart from what is said.
local SERVER_TEXT_COLOR = "#f0d070"
-- Talk said on the map comes with the speaker's position and shows over it, by the mode the bubble
-- takes: say, whisper, yell, spells, monsters' words and barks, an NPC's first words; the player's
-- words to an NPC read as said.
local BUBBLE_MODES = { [1] = 1, [2] = 2, [3] = 3, [9] = 9, [11] = 1, [34] = 34, [35] = 35, [43] = 43, [44] = 44, [51] = 51 }

-- Talk with an NPC, as on real servers: once an NPC speaks to the player on the NPC channel, what
-- the player types goes to it there (nobody else hears it, so the chat shows it here), until the
-- player says good bye or walks out of the NPC's hearing. Message modes: the NPC's words to the
-- player (two forms) and the player's to the NPC.
local MODE_NPC_FROM, MODE_NPC_FROM_START, MODE_NPC_TO = 10, 51, 11
local NPC_HEARING = 3
local FAREWELLS = { bye = true, farewell = true }
local npcTalk -- the name of the NPC the player talks with; nil: the chat line talks aloud
local farewellTo -- the NPC just bid good bye: its answer starts no new talk

local function addChatLine(text, color)
  local line = g_ui.createWidget("ChatLine", chatLines)
  line:setText(text)
  if color then
    line:setColor(color)
  end
  while chatLines:getChildCount() > MAX_CHAT_LINES do
    chatLines:getFirstChild():destroy()
  end
end

local function onMapKey(self, keyCode, modifiers)
  local direction = DIRECTION_OF_KEY[keyCode]
  if direction then
    if modifiers == KEYBOARD_CTRL then
      g_game.turn(direction)
    else
      g_game.walk(direction)
    end
    return true
  end
  if keyCode == KEY_ENTER then
    chatEdit:focus()
    return true
  end
  return false
end

local function onNpcTalk(name, level, mode, text)
  if (mode == MODE_NPC_FROM or mode == MODE_NPC_FROM_START) and name ~= farewellTo then
    npcTalk = name
  end
end

local function endNpcTalk()
  npcTalk, farewellTo = nil, nil
end

local function npcInHearing(player)
  for _, creature in ipairs(g_map.getSpectatorsInRange(player:getPosition(), false, NPC_HEARING, NPC_HEARING)) do
    if creature:isNpc() and creature:getName() == npcTalk then
      return true
    end
  end
  return false
end

local function isFarewell(text)
  for word in text:lower():gmatch("%a+") do
    if FAREWELLS[word] then
      return true
    end
  end
  return false
end

-- The talk ends when the player or the NPC walks out of hearing.
local function checkNpcHearing()
  local player = g_game.getLocalPlayer()
  if npcTalk and not (player and npcInHearing(player)) then
    endNpcTalk()
  end
end

local function watchNpcHearing()
  local player = g_game.getLocalPlayer()
  if player then
    player.onPositionChange = checkNpcHearing
  end
end

-- A line of the chat goes to the NPC in talk with the player, else it is said aloud.
local function sendChatLine(text)
  checkNpcHearing()
  local player = g_game.getLocalPlayer()
  if not npcTalk then
    farewellTo = nil
    g_game.talk(text)
    return
  end
  g_game.talkChannel(MODE_NPC_TO, 0, text)
  addChatLine(player:getName() .. ": " .. text)
  if isFarewell(text) then
    farewellTo, npcTalk = npcTalk, nil
  end
end

local function onChatKey(self, keyCode)
  if keyCode == KEY_ENTER then
    local text = chatEdit:getText()
    if text ~= "" then
      sendChatLine(text)
      chatEdit:setText("")
    end
    map:focus()
    return true
  end
  if keyCode == KEY_ESCAPE then
    map:focus()
    return true
  end
  return false
end

local function onMapClick(self, mousePos, button)
  if button ~= MOUSE_LEFT then
    return false
  end
  local player = g_game.getLocalPlayer()
  local destination = map:getPosition(mousePos)
  if player and destination then
    player:autoWalk(destination, false)
  end
  return true
end

-- The game covers the whole window: the other modules' windows step aside until it ends.
local function hideOtherWindows()
  for _, other in ipairs(g_ui.getRootWidget():getChildren()) do
    if other ~= window and other:isVisible() then
      other:hide()
      hiddenWindows[#hiddenWindows + 1] = other
    end
  end
end

local function showOtherWindows()
  for _, other in ipairs(hiddenWindows) do
    if not other:isDestroyed() then
      other:show()
    end
  end
  hiddenWindows = {}
end

local function onGameStart()
  hideOtherWindows()
  if Backdrop then
    Backdrop.show(false)
  end
  window:show()
  window:raise()
  window:focus()
  map:focus()
  local player = g_game.getLocalPlayer()
  if player then
    map:followCreature(player)
  end
  addChatLine("Arrow keys walk, a click walks to a tile, Enter talks.")
end

local function onGameEnd()
  map:followCreature(nil)
  chatLines:destroyChildren()
  window:hide()
  showOtherWindows()
  if Backdrop then
    Backdrop.show(true)
  end
end

local function onTalk(name, level, mode, text, channelId, position)
  addChatLine(name .. ": " .. text)
  local bubbleMode = BUBBLE_MODES[mode]
  if bubbleMode then
    local bubble = StaticText.create()
    bubble:addMessage(name, bubbleMode, text)
    g_map.addStaticText(bubble, position)
  end
end

local function onTextMessage(mode, text)
  addChatLine(text, SERVER_TEXT_COLOR)
end

function init()
  g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true)
  if GameSetup == nil or GameSetup.missingSession() then
    -- The login module says why; without a session there is nothing to show.
    return
  end
  window = g_ui.displayUI("/game/game.ztui")
  if not window then
    g_logger.error("game: the window could not be loaded")
    return
  end
  map = window:getChildById("gameMapPanel")
  chatLines = window:getChildById("chatLines")
  chatEdit = window:getChildById("chatEdit")
  map.onKeyPress = onMapKey
  map.onMouseRelease = onMapClick
  chatEdit.onKeyPress = onChatKey
  -- The server ends the game when it lets the character go; in a fight it says why not (a text
  -- message) and the game goes on: the map keeps the keys.
  window:getChildById("logoutButton").onClick = function()
    g_game.safeLogout()
    map:focus()
    return true
  end
  GameSetup.on("onGameStart", onGameStart)
  GameSetup.on("onGameEnd", onGameEnd)
  GameSetup.on("onTalk", onTalk)
  GameSetup.on("onTextMessage", onTextMessage)
  GameSetup.on("onTalk", onNpcTalk)
  GameSetup.on("onGameStart", watchNpcHearing)
  GameSetup.on("onGameEnd", endNpcTalk)
  if g_game.isOnline() then
    onGameStart()
  end
end

function terminate()
  if window then
    window:destroy()
    window = nil
  end
end
