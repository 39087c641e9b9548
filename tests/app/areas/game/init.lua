-- The sample's login and game modules against the test world (gamearea.sh starts it and writes
-- world.lua): log in through the login window with real clicks, see the map drawn around the
-- player, walk by the arrow key, walk to a tile picked by a click, talk through the chat line, and
-- log out, after which the map is no longer drawn. Then the account's new character logs in for
-- the first time: the outfit window and the account's VIPs come with its login burst, and a VIP is
-- added. Every login reopens a channel (with its name lists) and the backpack, as real servers do;
-- in play a channel is joined, the NPC greeted through the chat line trades (buying and selling in
-- the amount width the world reads) until a farewell or a walk away ends the talk, a field is
-- browsed, a letter is written, a killed target cancels the attack and the character dies. No
-- message may be left half read (gamearea.sh checks the client's log).
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
dofile("/world.lua")
dofile("/gamesteps.lua")
local check, xdotool = area.check, area.xdotool
local find, click, centre = gamesteps.find, gamesteps.click, gamesteps.centre
local samePosition, positionText, player, standing = gamesteps.samePosition, gamesteps.positionText, gamesteps.player,
  gamesteps.standing

gamesteps.loadSample({ "login", "game" })

local heard = {}
GameSetup.on("onTalk", function(name, level, mode, text)
  heard[#heard + 1] = name .. ": " .. text
end)

local function heardLine(line)
  for _, said in ipairs(heard) do
    if said == line then
      return true
    end
  end
  return false
end

-- Whether the sample's chat shows the line.
local function chatShows(line)
  for _, widget in ipairs(find("chatLines"):getChildren()) do
    if widget:getText() == line then
      return true
    end
  end
  return false
end

-- Steps that say a line through the sample's chat line: Enter on the map moves to the chat line,
-- the keys (xdotool's key names) type the line, Enter sends it; then `arrived` must hold. Without
-- keys the line is put in the chat line as it is: xdotool types a key that the keyboard lacks by
-- mapping it for a moment, which a busy client may read after the mapping changed again.
local function chatSteps(keys, typed, arrived)
  local done
  local function chatText()
    local text = find("chatEdit"):getText()
    return "heard: " .. table.concat(heard, " | ") .. "; chat line '" .. text .. "' (bytes " .. table.concat({ text:byte(1, -1) }, " ") .. ")"
  end
  return {
    {
      what = "Enter on the map moves to the chat line",
      act = function()
        find("gameMapPanel"):focus()
        done = xdotool("windowfocus --sync %w key Return")
      end,
      wait = function() return done() and find("chatEdit"):isFocused() end,
    },
    {
      what = "'" .. typed .. "' is in the chat line",
      act = function()
        if keys then
          done = xdotool("key --delay 20 " .. keys)
        else
          find("chatEdit"):setText(typed)
          done = function() return true end
        end
      end,
      wait = function() return done() and find("chatEdit"):getText() == typed end,
      failure = chatText,
    },
    {
      what = "Enter sends '" .. typed .. "'",
      act = function() done = xdotool("key Return") end,
      wait = function() return done() and find("chatEdit"):getText() == "" and arrived() end,
      failure = chatText,
    },
  }
end

-- Appends the steps of the lists to the first.
local function joined(first, ...)
  for _, list in ipairs({ ... }) do
    for _, step in ipairs(list) do
      first[#first + 1] = step
    end
  end
  return first
end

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

-- What one login brings: the outfit windows, the VIPs and the channels, each as its event's arguments.
local login = { outfits = {}, vips = {}, channels = {} }
GameSetup.on("onOpenChannel", function(id, name)
  login.channels[#login.channels + 1] = id .. " " .. name
end)
GameSetup.on("onOpenOutfitWindow", function(creature, outfits, mountCreature)
  login.outfits[#login.outfits + 1] = { creature = creature, outfits = outfits, mountCreature = mountCreature }
end)
GameSetup.on("onAddVip", function(id, name, status, description, icon, notify)
  login.vips[#login.vips + 1] = { name = name, description = description, icon = icon, notify = notify }
end)

local function vipText(vips)
  local texts = {}
  for _, vip in ipairs(vips) do
    texts[#texts + 1] = vip.name .. "/" .. vip.description .. "/" .. tostring(vip.icon) .. "/" .. tostring(vip.notify)
  end
  return table.concat(texts, ", ")
end

local function hasVip(description, icon, notify)
  for _, vip in ipairs(login.vips) do
    if vip.name == "Friend" and vip.description == description and vip.icon == icon and vip.notify == notify then
      return true
    end
  end
  return false
end

-- The channel and the backpack that every login reopens, and the account's VIP.
local function reopenedStep()
  return {
    what = "the login burst reopened the Help channel and the backpack, and brought the account's VIP",
    wait = function()
      local backpack = g_game.getContainer(0)
      return table.concat(login.channels, ",") == "7 Help" and backpack ~= nil and backpack:getName() == "bag"
        and hasVip("met at the temple", 0, false)
    end,
    failure = function()
      return "channels: " .. table.concat(login.channels, ",") .. "; container 0: " .. tostring(g_game.getContainer(0))
        .. "; VIPs: " .. vipText(login.vips)
    end,
  }
end

-- What play brings: texts, trade windows and goods, own channels, letters, deaths.
local play = { texts = {}, trades = {}, goods = {}, own = {}, letters = {}, deaths = {}, targets = {} }
GameSetup.on("onTextMessage", function(mode, text) play.texts[#play.texts + 1] = text end)
GameSetup.on("onOpenNpcTrade", function(offers) play.trades[#play.trades + 1] = offers end)
GameSetup.on("onPlayerGoods", function(money, goods) play.goods[#play.goods + 1] = goods end)
GameSetup.on("onOpenOwnPrivateChannel", function(id, name) play.own[#play.own + 1] = id .. " " .. name end)
GameSetup.on("onEditText", function(id, itemId, maxLength, text, writer, date)
  play.letters[#play.letters + 1] = { text = text, writer = writer, date = date }
end)
GameSetup.on("onDeath", function(deathType, penalty) play.deaths[#play.deaths + 1] = deathType .. "/" .. penalty end)
GameSetup.on("onAttackingCreatureChange", function(creature, old)
  play.targets[#play.targets + 1] = creature and creature:getName() or "none"
end)

local function heardText(text)
  for _, line in ipairs(play.texts) do
    if line == text then
      return true
    end
  end
  return false
end

local function goodsText(goods)
  local texts = {}
  for _, entry in ipairs(goods or {}) do
    texts[#texts + 1] = entry[1]:getId() .. "x" .. entry[2]
  end
  return table.concat(texts, ",")
end

local function offerOf(id)
  for _, offer in ipairs(play.trades[#play.trades] or {}) do
    if offer[1]:getId() == id then
      return offer
    end
  end
  return nil
end

local function creatureNamed(name)
  for _, creature in ipairs(g_map.getSpectators(player():getPosition(), false)) do
    if creature:getName() == name then
      return creature
    end
  end
  return nil
end

-- 13.10 and 15.13 read 16-bit trade amounts: buy more than a byte holds there.
local bought = world.version >= 1310 and 300 or 3
-- A word said aloud: the world repeats it to the player, and the NPC near the player repeats it.
local function aloud(word)
  return function() return heardLine("Tester: " .. word) and heardLine("Echo: Tester said: " .. word) end
end
local walkedFrom
-- Walks to `dx` squares west or east of where the talk began.
local function walkStep(what, dx)
  local target
  return {
    what = what,
    act = function()
      walkedFrom = walkedFrom or player():getPosition()
      target = { x = walkedFrom.x + dx, y = walkedFrom.y, z = walkedFrom.z }
      player():autoWalk(target, false)
    end,
    wait = function() return standing() and samePosition(player():getPosition(), target) end,
    failure = function() return "player at " .. positionText(player():getPosition()) end,
  }
end
local playSteps = joined({
  {
    what = "joining a channel opens it with its name lists read",
    act = function() login.channels = {}; g_game.joinChannel(5) end,
    wait = function() return table.concat(login.channels, ",") == "5 Trade" end,
    failure = function() return "channels: " .. table.concat(login.channels, ",") end,
  },
  {
    what = "the player's own channel opens with its name lists read",
    act = function() g_game.openOwnChannel() end,
    wait = function() return play.own[1] == "256 Tester's Channel" end,
    failure = function() return "own channels: " .. table.concat(play.own, ",") end,
  },
  -- The market family's "!trade" opened a trade window before.
  { what = "no trade window yet", act = function() play.trades, play.goods = {}, {} end },
},
-- The NPC answers a greeting on the NPC channel, and from then on hears the player only there: the
-- chat line speaks to it, showing the player's words and the NPC's answers.
chatSteps("h i", "hi", function() return heardLine("Echo: Hello, Tester! Say trade to see my offers.") end),
chatSteps("t r a d e", "trade", function()
  return #play.trades == 1 and #play.goods == 1 and chatShows("Tester: trade") and chatShows("Echo: Have a look at my offers.")
end),
{
  {
    what = "the offers are read whole and the goods hold the sword",
    act = function()
      local apple, shield = offerOf(122), offerOf(121)
      check(apple ~= nil and apple[2] == "apple" and apple[4] == 3 and apple[5] == 1, "the apple's offer")
      check(shield ~= nil and shield[4] == 0 and shield[5] == 40, "the shield is only bought")
      check(goodsText(play.goods[1]) == "120x1", "goods " .. goodsText(play.goods[1]))
    end,
  },
  {
    what = "buying " .. bought .. " apples: the world reads the amount the client writes",
    act = function() g_game.buyItem(offerOf(122)[1], bought, false, false) end,
    wait = function() return heardText("Bought " .. bought .. "x apple for " .. (bought * 3) .. " gold.") and #play.goods == 2 end,
    failure = function() return "texts: " .. table.concat(play.texts, " | ") .. "; " .. #play.goods .. " goods" end,
  },
  {
    what = "selling the sword; the goods follow both trades",
    act = function()
      check(goodsText(play.goods[2]) == "120x1,122x" .. bought, "goods " .. goodsText(play.goods[2]))
      g_game.sellItem(offerOf(120)[1], 1, false)
    end,
    wait = function() return heardText("Sold 1x sword for 50 gold.") and #play.goods == 3 end,
    failure = function() return "texts: " .. table.concat(play.texts, " | ") .. "; " .. #play.goods .. " goods" end,
  },
  {
    what = "the apples are the goods left",
    act = function() check(goodsText(play.goods[3]) == "122x" .. bought, "goods " .. goodsText(play.goods[3])) end,
  },
},
-- A farewell, and a walk out of the NPC's hearing, end the talk: the chat line speaks aloud again.
chatSteps("b y e", "bye", function() return heardLine("Echo: Good bye, Tester.") end),
chatSteps("a p p l e", "apple", aloud("apple")),
chatSteps("h e l l o", "hello", function() return heard[#heard] == "Echo: Hello, Tester! Say trade to see my offers." end),
{
  walkStep("four steps west leave the NPC's hearing", -4),
  walkStep("three steps back east are in its hearing again", -1),
},
chatSteps("p e a r", "pear", aloud("pear")),
{
  {
    what = "browsing the bag's square opens its items as a container",
    act = function() g_game.browseField({ x = 101, y = 101, z = 7 }) end,
    wait = function()
      for _, container in pairs(g_game.getContainers()) do
        if container:getName() == "browse field" then
          return container:getItemsCount() == 1
        end
      end
      return false
    end,
  },
  {
    what = "a letter to write comes with its writer and date",
    act = function() g_game.talk("!write") end,
    wait = function() return #play.letters > 0 end,
    failure = function() return "no letter" end,
  },
  {
    what = "the letter's text, writer and date are read",
    act = function()
      local letter = play.letters[#play.letters]
      check(letter.text == "Once upon a time" and letter.writer == "Tester" and letter.date == "today",
        "letter '" .. tostring(letter.text) .. "' by " .. tostring(letter.writer) .. " on '" .. tostring(letter.date) .. "'")
    end,
  },
  {
    what = "attacks on the rat until it dies: the server cancels the target",
    act = function()
      local rat = creatureNamed("Rat")
      check(rat ~= nil, "the rat is in view")
      -- Each attack message takes a fifth of its health; the fifth kills it.
      for _ = 1, 4 do
        g_game.attack(rat)
        g_game.attack(nil)
      end
      play.targets = {}
      g_game.attack(rat)
    end,
    wait = function() return table.concat(play.targets, ",") == "Rat,none" and not g_game.isAttacking() end,
    failure = function() return "targets: " .. table.concat(play.targets, ",") end,
  },
  {
    what = "a death shows its type and penalty",
    act = function() g_game.talk("!die") end,
    wait = function() return play.deaths[1] == "0/10" end,
    failure = function() return "deaths: " .. table.concat(play.deaths, ",") end,
  },
})

local done, start, target, pickPoint
local steps = {
  area.windowStep("Vemrix game", { width = 800, height = 600 }),
  gamesteps.loginStep(),
  gamesteps.enterStep("a click on the first character enters the game", 1),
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
  reopenedStep(),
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
    what = "the logout button ends the game and shows the login window again",
    act = function() done = click(centre(find("logoutButton"))) end,
    wait = function()
      return done() and not g_game.isOnline() and find("loginWindow"):isVisible() and find("loginStatus"):getText() == "Logged out"
    end,
    failure = function() return "online " .. tostring(g_game.isOnline()) .. ", status '" .. find("loginStatus"):getText() .. "'" end,
  },
  area.screenshot("the map is no longer drawn once the game has ended", "game-logout.png"),
  {
    what = "a lost connection stays in the status line when the game ends in the same tick",
    act = function()
      g_game.onConnectionError("Connection timed out", 110)
      g_game.onGameEnd()
    end,
    wait = function() return find("loginStatus"):getText() == "Connection: Connection timed out (110)" end,
    failure = function() return "status '" .. find("loginStatus"):getText() .. "'" end,
  },
  { what = "a new login is awaited", act = function() login = { outfits = {}, vips = {}, channels = {} } end },
  gamesteps.enterStep("the new character's first login enters the game", 2),
  {
    what = "its login burst opened the outfit window and brought the account's VIP",
    wait = function() return #login.outfits > 0 and hasVip("met at the temple", 0, false) end,
    failure = function() return #login.outfits .. " outfit windows, VIPs: " .. vipText(login.vips) end,
  },
  reopenedStep(),
  {
    what = "the outfit window shows the outfit worn and the looks to choose from; a mount of 0 is none",
    act = function()
      local window = login.outfits[1]
      check(#login.outfits == 1, #login.outfits .. " outfit windows in one login")
      check(window.creature:getOutfit().type == 1, "preview of look type " .. window.creature:getOutfit().type)
      local look = window.outfits[1]
      check(#window.outfits == 1 and look[1] == 1 and look[2] == "Citizen", "the looks to choose from")
      check(window.mountCreature ~= nil and window.mountCreature:getOutfit().type == 0, "the mount preview wears no mount")
    end,
  },
  {
    what = "a VIP added in the game comes with its description, icon and notice",
    act = function() g_game.talk("!vip") end,
    wait = function() return hasVip("an old friend", 1, true) end,
    failure = function() return "VIPs: " .. vipText(login.vips) end,
  },
  {
    what = "the logout button ends the new character's game",
    act = function() done = click(centre(find("logoutButton"))) end,
    wait = function() return done() and not g_game.isOnline() and find("loginStatus"):getText() == "Logged out" end,
    failure = function() return "online " .. tostring(g_game.isOnline()) .. ", status '" .. find("loginStatus"):getText() .. "'" end,
  },
}
-- Talk, then the family and play steps, while the player is still in the game; the death goes
-- last.
local logout
for index, step in ipairs(steps) do
  if step.what:find("^the logout button ends the game") then
    logout = index
  end
end
-- The client's text is Latin-1: "grüße café" comes back whole from the world, and from the NPC
-- near the player, who repeats it.
local accented = "gr\252\223e caf\233"
local talkSteps = chatSteps(nil, accented, function()
  return heardLine("Tester: " .. accented) and heardLine("Echo: Tester said: " .. accented)
end)
local inserted = joined(talkSteps, familySteps(), playSteps)
for index, step in ipairs(inserted) do
  table.insert(steps, logout + index - 1, step)
end
area.run(steps, function() return "online " .. tostring(g_game.isOnline()) end)
