-- The draw passes over one creature in the test world (gamearea.sh starts it with a dim light, so
-- that the map has a light pass): the map records on the logic thread while the light, UI and
-- foreground passes record on worker threads, all of them showing the player, who carries a
-- looping and an endless attached effect with lights and is shown and marked by a creature
-- widget; a second widget shows the NPC, whose shirt the server changes. Under the thread
-- sanitizer (scripts/test-tsan) a draw that writes what another pass reads fails the run; here the
-- looping effect must end after its loops, whatever draws it, and the NPC keep its new shirt.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
dofile("/world.lua")
dofile("/gamesteps.lua")
local check, find, player = area.check, gamesteps.find, gamesteps.player

gamesteps.loadSample({ "login", "game" })
local root = g_ui.getRootWidget()
-- The looping effect's animated image: three frames shown, repeated forever. Mounted once in the
-- game: entering it sets the search paths of the version's data.
local testImages = world.sampleDir:gsub("sample/$", "tests/framework/graphics/data/images")

-- The NPC Echo, who repeats what is said near it in another shirt each time.
local function echo()
  for _, creature in ipairs(g_map.getSpectators(player():getPosition(), false)) do
    if creature:getName() == "Echo" then
      return creature
    end
  end
end

local LOOPS = 3
local LOOP_EFFECT = 900
local EFFECT_CATEGORY = 2
-- Held here: the effects, their handlers and the widget live as long as the area.
local held = {}

local steps = {
  area.windowStep("Vemrix draw passes"),
  gamesteps.loginStep(),
  gamesteps.enterStep("the first character enters the game", 1),
  {
    what = "the looping effect on the player ends after its loops while every pass draws it",
    act = function()
      local map = find("gameMapPanel")
      map:setDrawLights(true)
      check(map:isDrawingLights(), "the map draws lights under the dim world light")

      check(g_resources.addSearchPath(testImages, false), "the test images")
      check(g_attachedEffects.registerByImage(LOOP_EFFECT, "loop", "/apng_hidden.png", true) ~= nil, "the looping effect")
      held.loop = g_attachedEffects.getById(LOOP_EFFECT)
      held.loop:setLoop(LOOPS)
      held.loop:setLight({ intensity = 3, color = 215 })
      held.onDetach = function() held.loopDetached = true end
      held.loop.onDetach = held.onDetach
      player():attachEffect(held.loop)

      -- Endless, of the world's own things: on the player and on the ground under it, whose item
      -- gives the light pass its effects' light.
      held.glow = AttachedEffect.create(1, EFFECT_CATEGORY)
      held.glow:setLight({ intensity = 2, color = 35 })
      player():attachEffect(held.glow)
      held.groundGlow = held.glow:clone()
      g_map.getTile(player():getPosition()):getGround():attachEffect(held.groundGlow)

      held.widget = UICreature.create()
      root:addChild(held.widget)
      held.widget:setRect({ x = 10, y = 10, width = 64, height = 64 })
      held.widget:setCreature(player())
      held.widget:setImageColor({ r = 255, g = 0, b = 0, a = 255 })
      check(player():isMarked(), "the widget marks the creature it shows")
    end,
    wait = function() return held.loopDetached end,
    failure = function() return #player():getAttachedEffects() .. " effects on the player" end,
  },
  {
    what = "the server gives the NPC shown by a widget another shirt",
    act = function()
      check(#player():getAttachedEffects() == 1, "only the endless effect stays on the player")
      check(echo() ~= nil, "the NPC is in view")
      held.echoWidget = UICreature.create()
      root:addChild(held.echoWidget)
      held.echoWidget:setRect({ x = 80, y = 10, width = 64, height = 64 })
      held.echoWidget:setCreature(echo())
      held.shirt = echo():getOutfit().body
      g_game.talk("hello")
    end,
    wait = function()
      local shirt = echo():getOutfit().body
      if shirt == held.shirt then
        return false
      end
      held.newShirt = shirt
      return true
    end,
    failure = function() return "shirt " .. echo():getOutfit().body end,
  },
  {
    what = "the NPC keeps its new shirt while the passes go on drawing",
    settle = 1000,
    wait = function() return echo():getOutfit().body == held.newShirt end,
    failure = function() return "shirt " .. echo():getOutfit().body .. " instead of " .. held.newShirt end,
  },
  {
    what = "the logout ends the game",
    act = function() g_game.safeLogout() end,
    wait = function() return not g_game.isOnline() end,
  },
}
area.run(steps, function() return "online " .. tostring(g_game.isOnline()) end)
