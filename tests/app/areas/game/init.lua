-- The sample's login and game modules against the test world (gamearea.sh starts it and writes
-- world.lua): log in through the login window with real clicks, see the map drawn around the
-- player, walk by the arrow key, walk to a tile picked by a click, talk, and log out.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
dofile("/world.lua")
local check, xdotool = area.check, area.xdotool

area.loadGameModules()
local find = area.find

-- A click of the pointer at a point of the window, through the display server.
local function click(point)
  return xdotool("mousemove --window %w " .. point.x .. " " .. point.y .. " click 1")
end

local function centre(widget)
  local rect = widget:getRect()
  return { x = rect.x + math.floor(rect.width / 2), y = rect.y + math.floor(rect.height / 2) }
end

-- True once the widget is laid out and its centre has held for three ticks: the status line above
-- the character list wraps a frame later and moves the list down.
local held = { count = 0 }
local function laidOut(widget)
  local point = centre(widget)
  if widget:getWidth() == 0 or widget:getHeight() == 0 or point.x ~= held.x or point.y ~= held.y then
    held = { count = 0, x = point.x, y = point.y }
    return false
  end
  held.count = held.count + 1
  return held.count >= 3
end

local function samePosition(a, b)
  return a and b and a.x == b.x and a.y == b.y and a.z == b.z
end

local function positionText(p)
  return p and (p.x .. "," .. p.y .. "," .. p.z) or "none"
end

local function player()
  return g_game.getLocalPlayer()
end

local function standing()
  local p = player()
  return p and not p:isWalking() and not p:isAutoWalking()
end

local heard = {}
GameSetup.on("onTalk", function(name, level, mode, text)
  heard[#heard + 1] = name .. ": " .. text
end)

-- The windows' messages: each family's commands and the events their answers fire.
local fired = {}
local families = {}
for _, name in ipairs({ "analyzers", "bestiary", "cyclopedia", "forge", "imbuing", "loot", "market", "prey", "rewards", "social",
  "store", "tasks", "wheel" }) do
  for _, ask in ipairs(dofile("/families/" .. name .. ".lua")) do
    if (not ask.from or world.version >= ask.from) and (not ask.below or world.version < ask.below) then
      families[#families + 1] = ask
      for _, event in ipairs(ask.events) do
        if fired[event] == nil then
          fired[event] = 0
          GameSetup.on(event, function() fired[event] = fired[event] + 1 end)
        end
      end
    end
  end
end

local function familySteps()
  local list = {}
  for _, ask in ipairs(families) do
    local before = {}
    list[#list + 1] = {
      what = "'" .. ask.command .. "' brings " .. table.concat(ask.events, ", "),
      act = function()
        for _, event in ipairs(ask.events) do
          before[event] = fired[event]
        end
        g_game.talk(ask.command)
      end,
      wait = function()
        for _, event in ipairs(ask.events) do
          if fired[event] == before[event] then
            return false
          end
        end
        return true
      end,
      failure = function()
        local missing = {}
        for _, event in ipairs(ask.events) do
          if fired[event] == before[event] then
            missing[#missing + 1] = event
          end
        end
        return "not fired: " .. table.concat(missing, ", ")
      end,
    }
  end
  return list
end

local done, start, target, pickPoint
local steps = {
  area.windowStep("Vemrix game", { width = 800, height = 600 }),
  {
    what = "the login window asks the test world for the characters",
    act = function()
      area.fillLogin()
      done = click(centre(find("loginButton")))
    end,
    wait = function()
      local list = find("characterList")
      return done() and list:isVisible() and list:getChildCount() > 0 and laidOut(list:getFirstChild())
    end,
    failure = function() return "status '" .. find("loginStatus"):getText() .. "'" end,
  },
  {
    what = "a click on the first character enters the game",
    act = function() done = click(centre(find("characterList"):getFirstChild())) end,
    wait = function()
      return done() and g_game.isOnline() and player() ~= nil and g_map.getTile(player():getPosition()) ~= nil and standing()
    end,
    failure = function() return "status '" .. find("loginStatus"):getText() .. "', online " .. tostring(g_game.isOnline()) end,
  },
  {
    what = "the map widget follows the player and maps its centre to the player's tile",
    act = function()
      start = player():getPosition()
      check(not find("loginWindow"):isVisible(), "the login window is hidden once in the game")
      -- 1310 comes with protobuf appearances and a sprite sheet, 1098 with the older files.
      check(g_game.isUsingProtobuf() == (world.version >= 1310), "the game data of version " .. world.version)
      check(find("gameWindow"):isVisible(), "the game window is shown")
    end,
    wait = function()
      local map = find("gameMapPanel")
      return samePosition(map:getPosition(centre(map)), start)
    end,
    failure = function() return "centre maps to " .. positionText(find("gameMapPanel"):getPosition(centre(find("gameMapPanel")))) end,
  },
  -- The sprites of a new map are built on worker threads: give them time before the picture,
  -- so that a loaded machine does not photograph tiles still waiting for their textures.
  (function()
    local step = area.screenshot("the map is drawn around the player", "game-map.png", standing)
    step.settle = 2000
    return step
  end)(),
  {
    what = "the up arrow walks the player one tile north",
    act = function() done = xdotool("windowfocus --sync %w key Up") end,
    wait = function()
      return done() and standing() and samePosition(player():getPosition(), { x = start.x, y = start.y - 1, z = start.z })
    end,
    failure = function() return "player at " .. positionText(player():getPosition()) end,
  },
  {
    what = "a click two tiles east of the player walks there",
    act = function()
      -- The point of the map widget whose tile is two east of the player: scan right from the centre.
      local map = find("gameMapPanel")
      local from = centre(map)
      local here = player():getPosition()
      target = { x = here.x + 2, y = here.y, z = here.z }
      local first, last
      for x = from.x, from.x + map:getWidth() do
        local tile = map:getPosition({ x = x, y = from.y })
        if samePosition(tile, target) then
          first = first or x
          last = x
        end
      end
      check(first ~= nil, "a point of the map shows the tile " .. positionText(target))
      pickPoint = { x = math.floor((first + last) / 2), y = from.y }
      done = click(pickPoint)
    end,
    wait = function() return done() and standing() and samePosition(player():getPosition(), target) end,
    failure = function() return "clicked at " .. pickPoint.x .. "," .. pickPoint.y .. ", player at " .. positionText(player():getPosition()) end,
  },
  area.screenshot("the map is drawn after walking", "game-walked.png", standing),
  {
    what = "Enter on the map moves to the chat line",
    act = function() done = xdotool("windowfocus --sync %w key Return") end,
    wait = function() return done() and find("chatEdit"):isFocused() end,
  },
  {
    what = "the typed line reaches the chat line",
    act = function() done = xdotool("type --delay 20 hello") end,
    wait = function() return done() and find("chatEdit"):getText() == "hello" end,
    failure = function() return "chat line '" .. find("chatEdit"):getText() .. "'" end,
  },
  {
    what = "Enter talks; the NPC near the player repeats it",
    act = function() done = xdotool("key Return") end,
    wait = function()
      if not done() then
        return false
      end
      for _, line in ipairs(heard) do
        if line:find("^Echo: .*hello") then
          return find("chatEdit"):getText() == ""
        end
      end
      return false
    end,
    failure = function() return "heard: " .. table.concat(heard, " | ") .. "; chat line '" .. find("chatEdit"):getText() .. "'" end,
  },
  {
    what = "the logout button ends the game and shows the login window again",
    act = function() done = click(centre(find("logoutButton"))) end,
    wait = function()
      return done() and not g_game.isOnline() and find("loginWindow"):isVisible() and find("loginStatus"):getText() == "Logged out"
    end,
    failure = function() return "online " .. tostring(g_game.isOnline()) .. ", status '" .. find("loginStatus"):getText() .. "'" end,
  },
  {
    what = "a lost connection stays in the status line when the game ends in the same tick",
    act = function()
      g_game.onConnectionError("Connection timed out", 110)
      g_game.onGameEnd()
    end,
    wait = function() return find("loginStatus"):getText() == "Connection: Connection timed out (110)" end,
    failure = function() return "status '" .. find("loginStatus"):getText() .. "'" end,
  },
}
-- The family steps go after the talk, while the player is still in the game.
local logout = #steps - 1
for index, step in ipairs(familySteps()) do
  table.insert(steps, logout + index - 1, step)
end
area.run(steps, function() return "online " .. tostring(g_game.isOnline()) end)
