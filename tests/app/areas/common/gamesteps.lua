-- What the game areas share (after area.lua and world.lua): the sample's modules against the test
-- world that world.lua names, widgets found by id, clicks through the display server, the local
-- player, and the steps that log in through the login window and enter with a character.
gamesteps = {}
local check = area.check

-- Adds the sample's folder and loads its modules of the given names.
function gamesteps.loadSample(names)
  check(g_resources.addSearchPath(world.sampleDir, false), "the sample's folder")
  g_modules.discoverModules()
  for _, name in ipairs(names) do
    g_modules.ensureModuleLoaded(name)
    local module = g_modules.getModule(name)
    check(module ~= nil and module:isLoaded(), "module " .. name .. " loaded")
  end
end

function gamesteps.find(id)
  local widget = g_ui.getRootWidget():recursiveGetChildById(id)
  check(widget ~= nil, "widget " .. id)
  return widget
end
local find = gamesteps.find

function gamesteps.centre(widget)
  local rect = widget:getRect()
  return { x = rect.x + math.floor(rect.width / 2), y = rect.y + math.floor(rect.height / 2) }
end

-- A click of the pointer at a point of the window, through the display server.
function gamesteps.click(point)
  return area.xdotool("mousemove --window %w " .. point.x .. " " .. point.y .. " click 1")
end

-- How the login steps press a button; the result tells whether the press has happened. An area
-- without the display server's pointer calls the button's handler instead.
function gamesteps.press(widget)
  return gamesteps.click(gamesteps.centre(widget))
end

-- True once the widget is laid out and its centre has held for three ticks: the status line above
-- the character list wraps a frame later and moves the list down.
local held = { count = 0 }
function gamesteps.laidOut(widget)
  local point = gamesteps.centre(widget)
  if widget:getWidth() == 0 or widget:getHeight() == 0 or point.x ~= held.x or point.y ~= held.y then
    held = { count = 0, x = point.x, y = point.y }
    return false
  end
  held.count = held.count + 1
  return held.count >= 3
end

function gamesteps.samePosition(a, b)
  return a and b and a.x == b.x and a.y == b.y and a.z == b.z
end

function gamesteps.positionText(p)
  return p and (p.x .. "," .. p.y .. "," .. p.z) or "none"
end

function gamesteps.player()
  return g_game.getLocalPlayer()
end

function gamesteps.standing()
  local p = g_game.getLocalPlayer()
  return p and not p:isWalking() and not p:isAutoWalking()
end

function gamesteps.status()
  return find("loginStatus"):getText()
end

-- The character buttons as they are now.
function gamesteps.characterButton(index)
  local list = find("characterList")
  return list:isVisible() and list:getChildren()[index] or nil
end

-- Fills the login window with the test account and the world, clicks its button and waits for the
-- character list.
function gamesteps.loginStep()
  local done
  return {
    what = "the login window asks the test world for the characters",
    act = function()
      find("accountEdit"):setText("test")
      find("passwordEdit"):setText("test")
      find("serverEdit"):setText(world.host)
      find("portEdit"):setText(tostring(world.loginPort))
      find("versionEdit"):setText(tostring(world.version))
      done = gamesteps.press(find("loginButton"))
    end,
    wait = function()
      local first = gamesteps.characterButton(1)
      return done() and first ~= nil and gamesteps.laidOut(first)
    end,
    failure = function() return "status '" .. gamesteps.status() .. "'" end,
  }
end

-- Clicks the button of the character at `index` in the list; `arrived` (when given) is asked
-- after the click has run, else the step waits until the player stands on a known tile.
function gamesteps.enterStep(what, index, arrived)
  local done
  return {
    what = what,
    act = function()
      local button = gamesteps.characterButton(index)
      check(button ~= nil, "character button " .. index)
      done = gamesteps.press(button)
    end,
    wait = function()
      if not done() then
        return false
      end
      if arrived then
        return arrived()
      end
      local p = gamesteps.player()
      return g_game.isOnline() and p ~= nil and g_map.getTile(p:getPosition()) ~= nil and gamesteps.standing()
    end,
    failure = function() return "status '" .. gamesteps.status() .. "', online " .. tostring(g_game.isOnline()) end,
  }
end

-- Logs out and waits until the game has ended.
function gamesteps.logoutStep()
  return {
    what = "the logout ends the game",
    act = function() g_game.safeLogout() end,
    wait = function() return not g_game.isOnline() end,
  }
end
