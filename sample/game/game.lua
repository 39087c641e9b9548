-- The game screen: the map widget follows the local player; arrow keys walk (with Ctrl they
-- turn), a left click walks to the tile, Enter moves to the chat line and sends what was typed.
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

local function onChatKey(self, keyCode)
  if keyCode == KEY_ENTER then
    local text = chatEdit:getText()
    if text ~= "" then
      g_game.talk(text)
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
