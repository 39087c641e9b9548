-- Runs inside a copy of the sample, started as shipped (gamearea.sh), against the test world: the
-- login window driven by the keyboard alone (the first empty field has the focus, Tab and Shift+Tab
-- walk the five fields, Enter logs in and Enter chooses the selected character), a second choice
-- while the game login is under way, the setup file's fonts over creatures and the server's text
-- messages in the chat (screenshot), the player's words over the player in one bubble that goes after
-- its time (screenshots), the arrow keys after a click on "Log out", and a feature that a session
-- turned on, which must not outlive it.
function init()
  g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
  dofile("/area.lua")
  dofile("/sampleui/world.lua")
  dofile("/gamesteps.lua")
  local check, xdotool = area.check, area.xdotool
  local find, click, centre = gamesteps.find, gamesteps.click, gamesteps.centre
  local player, standing, samePosition, positionText = gamesteps.player, gamesteps.standing, gamesteps.samePosition,
    gamesteps.positionText

  local FIELDS = { "accountEdit", "passwordEdit", "serverEdit", "portEdit", "versionEdit" }
  -- A feature outside the version's list, as a server's 0x43 may turn on.
  local listed = {}
  for _, feature in ipairs(GameSetup.versions[world.version].features) do
    listed[feature] = true
  end
  local FOREIGN_FEATURE = 1
  while listed[FOREIGN_FEATURE] do
    FOREIGN_FEATURE = FOREIGN_FEATURE + 1
  end
  local WELCOME = "Welcome to Testworld."

  local function focusedField()
    for _, id in ipairs(FIELDS) do
      if find(id):isFocused() then
        return id
      end
    end
    return "none"
  end

  local function key(name)
    return xdotool("windowfocus --sync %w key " .. name)
  end

  -- A step that presses keys and waits until `holds`.
  local function keyStep(what, keys, holds, failure)
    local done
    return {
      what = what,
      act = function() done = key(keys) end,
      wait = function() return done() and holds() end,
      failure = failure or function() return "focus on " .. focusedField() end,
    }
  end

  local function focusStep(what, keys, id)
    return keyStep(what, keys, function() return find(id):isFocused() end)
  end

  local function chatTexts()
    local texts = {}
    for _, line in ipairs(find("chatLines"):getChildren()) do
      texts[#texts + 1] = line:getText()
    end
    return texts
  end

  local function rectText(rect)
    return rect.x .. "," .. rect.y .. " " .. rect.width .. "x" .. rect.height
  end

  local function sameRect(a, b)
    return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height
  end

  -- The player's words as the world echoes them. Each line lives the setup file's shortest time for
  -- a line (these are short), counted from its echo: the area notes the clock as the sample makes
  -- the bubble.
  local SPEECH = { "Fine weather", "A second line" }
  local LINE_TIME = 3000
  -- Room for the clock readings taken a little apart from the engine's own.
  local SLACK = 500
  local echoes = {}
  GameSetup.on("onTalk", function(name, level, mode, text)
    local p = player()
    if p and name == p:getName() then
      echoes[text] = g_clock.millis()
    end
  end)
  local speechShown

  -- Says the lines one after another, each once the one before has come back, then takes the
  -- screenshot. A shot finished when the first line may have gone shows nothing for certain: the
  -- bubble is left to go and the lines are said again.
  local function speechStep(what, shot)
    local phase, said, picture
    local function restart()
      phase, said, echoes = "say", 0, {}
    end
    return {
      what = what,
      act = restart,
      wait = function()
        if phase == "say" then
          if said > 0 and not echoes[SPEECH[said]] then
            return false
          end
          if said < #SPEECH then
            said = said + 1
            g_game.talk(SPEECH[said])
            return false
          end
          phase, picture = "shoot", area.screenshot(what, shot)
          picture.act()
          return false
        end
        if phase == "shoot" then
          if not picture.wait() then
            return false
          end
          speechShown = g_clock.millis()
          if speechShown < echoes[SPEECH[1]] + LINE_TIME - SLACK then
            return true
          end
          g_resources.deleteFile("/" .. shot)
          phase = "gone"
          return false
        end
        if g_clock.millis() >= speechShown + LINE_TIME + SLACK then
          restart()
        end
        return false
      end,
      failure = function() return "phase " .. phase .. ", lines said " .. said end,
    }
  end

  local typed, buttonRect, start, logoutCalls, second
  local safeLogout = g_game.safeLogout
  area.run({
    area.windowStep("Vemrix sample ui", { width = 800, height = 600 }),
    {
      what = "the setup file's fonts are DejaVu, loaded from the system",
      act = function()
        check(g_gameConfig.getCreatureNameFontName() == "DejaVuSans-Bold_12_s1_000000ff",
          "creature names in '" .. g_gameConfig.getCreatureNameFontName() .. "'")
        check(g_gameConfig.getStaticTextFontName() == "DejaVuSans-Bold_12_s1_000000ff",
          "speech in '" .. g_gameConfig.getStaticTextFontName() .. "'")
        check(g_gameConfig.getAnimatedTextFontName() == "DejaVuSans-Bold_12_s1_000000ff",
          "animated texts in '" .. g_gameConfig.getAnimatedTextFontName() .. "'")
      end,
    },
    {
      what = "at start the first empty field, the account, has the focus",
      wait = function() return find("accountEdit"):isFocused() end,
      failure = function() return "focus on " .. focusedField() end,
    },
    {
      what = "what is typed lands in the account field",
      act = function() typed = xdotool("windowfocus --sync %w type --delay 20 test") end,
      wait = function() return typed() and find("accountEdit"):getText() == "test" end,
      failure = function() return "account '" .. find("accountEdit"):getText() .. "'" end,
    },
    focusStep("Tab moves to the password", "Tab", "passwordEdit"),
    {
      what = "what is typed next lands in the password field",
      act = function() typed = xdotool("windowfocus --sync %w type --delay 20 test") end,
      wait = function() return typed() and find("passwordEdit"):getText() == "test" end,
      failure = function() return "password '" .. find("passwordEdit"):getText() .. "', focus on " .. focusedField() end,
    },
    focusStep("Shift+Tab moves back to the account", "shift+Tab", "accountEdit"),
    focusStep("Shift+Tab from the first field goes round to the version", "shift+Tab", "versionEdit"),
    focusStep("Tab from the last field goes round to the account", "Tab", "accountEdit"),
    focusStep("four Tabs walk through the server and port to the version", "Tab Tab Tab Tab", "versionEdit"),
    {
      what = "Enter logs in and selects the first character",
      act = function()
        find("serverEdit"):setText(world.host)
        find("portEdit"):setText(tostring(world.loginPort))
        find("versionEdit"):setText(tostring(world.version))
        typed = key("Return")
      end,
      wait = function()
        local first = gamesteps.characterButton(1)
        return typed() and first ~= nil and first:isChecked() and gamesteps.laidOut(first)
      end,
      failure = function() return "status '" .. gamesteps.status() .. "'" end,
    },
    {
      what = "a long status wraps in its own lines: the character buttons stay where they are",
      act = function()
        buttonRect = gamesteps.characterButton(1):getRect()
        find("loginStatus"):setText(string.rep("A status line long enough to wrap. ", 8))
      end,
      settle = 200,
      wait = function() return sameRect(gamesteps.characterButton(1):getRect(), buttonRect) end,
      failure = function()
        return "button at " .. rectText(gamesteps.characterButton(1):getRect()) .. ", was " .. rectText(buttonRect)
      end,
    },
    keyStep("the down arrow selects the next character, the up arrow the first again", "Down", function()
      return gamesteps.characterButton(2):isChecked() and not gamesteps.characterButton(1):isChecked()
    end, function() return "second checked " .. tostring(gamesteps.characterButton(2):isChecked()) end),
    keyStep("the up arrow selects the first character again", "Up", function()
      return gamesteps.characterButton(1):isChecked() and not gamesteps.characterButton(2):isChecked()
    end, function() return "first checked " .. tostring(gamesteps.characterButton(1):isChecked()) end),
    {
      what = "Enter enters with the selected character; a click on a character meanwhile says it waits",
      act = function()
        -- The click comes right after the game login has started, before its answer.
        local loginWorld = g_game.loginWorld
        g_game.loginWorld = function(...)
          g_game.loginWorld = loginWorld
          loginWorld(...)
          local button = gamesteps.characterButton(1)
          button.onClick(button)
          second = { status = gamesteps.status(), panel = find("loginWindow"):getRect() }
        end
        typed = key("Return")
      end,
      wait = function() return typed() and second ~= nil end,
      failure = function() return "status '" .. gamesteps.status() .. "'" end,
    },
    {
      what = "the second choice is refused in the status line, inside the window",
      act = function()
        check(second.status == "Already logging in", "status '" .. second.status .. "'")
        local panel = second.panel
        check(panel.y + panel.height <= g_window.getHeight() and panel.x + panel.width <= g_window.getWidth(),
          "the login panel at " .. rectText(panel) .. " inside the window " .. area.windowSize())
      end,
    },
    {
      what = "the game starts with the server's welcome text in the chat",
      wait = function()
        local p = player()
        if not (g_game.isOnline() and p and g_map.getTile(p:getPosition()) and standing()) then
          return false
        end
        for _, text in ipairs(chatTexts()) do
          if text == WELCOME then
            return true
          end
        end
        return false
      end,
      failure = function() return "online " .. tostring(g_game.isOnline()) .. ", chat: " .. table.concat(chatTexts(), " | ") end,
    },
    (function()
      -- The sprites of a new map are built on worker threads: time before the picture.
      local step = area.screenshot("names over the creatures and the welcome text in the chat", "sampleui-game.png", standing)
      step.settle = 2000
      return step
    end)(),
    speechStep("the player's two lines show over it in one bubble", "sampleui-speech.png"),
    -- Expiry runs on the engine's clock: the shot waits until the last line's time is up.
    area.screenshot("the bubble is gone once its last line's time is up", "sampleui-speechgone.png",
      function() return g_clock.millis() >= speechShown + LINE_TIME + SLACK end),
    {
      what = "a click on Log out that the server refuses leaves the arrow keys with the map",
      act = function()
        start = player():getPosition()
        logoutCalls = 0
        -- Refused as in a fight: the game goes on.
        g_game.safeLogout = function() logoutCalls = logoutCalls + 1 end
        typed = click(centre(find("logoutButton")))
      end,
      wait = function() return typed() and logoutCalls == 1 end,
      failure = function() return "log-out asked " .. logoutCalls .. " times" end,
    },
    {
      what = "the up arrow walks the player one tile north",
      act = function() typed = key("Up") end,
      wait = function()
        return typed() and standing() and samePosition(player():getPosition(), { x = start.x, y = start.y - 1, z = start.z })
      end,
      failure = function() return "player at " .. positionText(player():getPosition()) .. ", from " .. positionText(start) end,
    },
    {
      what = "the game ends; a feature that the session turned on is still on",
      act = function()
        g_game.safeLogout = safeLogout
        g_game.enableFeature(FOREIGN_FEATURE)
        safeLogout()
      end,
      wait = function() return not g_game.isOnline() and find("loginWindow"):isVisible() end,
      failure = function() return "online " .. tostring(g_game.isOnline()) end,
    },
    {
      what = "after the game the window takes the keys again, and the account is kept in the settings",
      act = function()
        check(g_game.getFeature(FOREIGN_FEATURE), "the session's feature is on until the next login")
        local settings = g_configs.getSettings()
        for key, value in pairs({ account = "test", server = world.host, port = tostring(world.loginPort), version = tostring(world.version) }) do
          check(settings:getValue("login-" .. key) == value, "login-" .. key .. " kept as '" .. settings:getValue("login-" .. key) .. "'")
        end
        check(settings:getValue("login-password") == "", "no password kept")
      end,
      wait = function() return find("versionEdit"):isFocused() end,
      failure = function() return "focus on " .. focusedField() end,
    },
    {
      what = "Enter chooses the selected character again: the login applies exactly the version's features",
      act = function() typed = key("Return") end,
      wait = function()
        local p = player()
        return typed() and g_game.isOnline() and p ~= nil and g_map.getTile(p:getPosition()) ~= nil and standing()
      end,
      failure = function() return "status '" .. gamesteps.status() .. "', online " .. tostring(g_game.isOnline()) end,
    },
    {
      what = "the feature of the earlier session is off",
      act = function()
        check(not g_game.getFeature(FOREIGN_FEATURE), "feature " .. FOREIGN_FEATURE .. " still on")
        for _, feature in ipairs(GameSetup.versions[world.version].features) do
          check(g_game.getFeature(feature), "feature " .. feature .. " of the version's list on")
        end
      end,
    },
  })
end
