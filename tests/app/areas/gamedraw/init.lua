-- The draw passes over one creature in the test world (gamearea.sh starts it with a dim light, so
-- that the map has a light pass): the map records on the logic thread while the light, UI and
-- foreground passes record on worker threads, all of them showing the player, who carries a
-- looping and an endless attached effect with lights and is shown and marked by a creature
-- widget; a second widget shows the NPC, whose shirt the server changes. Then a script changes the
-- map shader, ghost mode, the player's outfit and mark, and its effect's loops run, tick after tick
-- while the passes draw. Under the thread sanitizer (scripts/test-tsan) a draw that writes what
-- another pass reads, or a script that writes what the main thread draws with, fails the run; here
-- the looping effect must end after its loops, whatever draws it, the shader getters answer for
-- the last change at once, and the NPC keep its new shirt. The setup file (data/setup.ztml) has
-- the names placed by the creature's exact size, so that the map pass asks for it too.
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
-- Changes made tick after tick while the passes draw; each tick is 50 ms.
local CHANGE_TICKS = 40
local SHADERS = { "gamedrawPlain", "gamedrawSwapped" }
local SHADER_CODE = {
  gamedrawPlain = "varying mediump vec2 v_TexCoord; uniform lowp vec4 u_Color; uniform sampler2D u_Tex0;\n" ..
    "void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord) * u_Color; }",
  gamedrawSwapped = "varying mediump vec2 v_TexCoord; uniform lowp vec4 u_Color; uniform sampler2D u_Tex0;\n" ..
    "void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord).bgra * u_Color; }",
}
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
    what = "the map shaders are built",
    act = function()
      for _, name in ipairs(SHADERS) do
        g_shaders.createFragmentShaderFromCode(name, SHADER_CODE[name])
        g_shaders.setupMapShader(name)
      end
    end,
    wait = function()
      for _, name in ipairs(SHADERS) do
        if not g_shaders.getShader(name) then
          return false
        end
      end
      return true
    end,
  },
  {
    what = "a script changes the map shader, ghost mode, the player's outfit and mark while the passes draw",
    act = function()
      held.map = find("gameMapPanel")
      held.outfit = player():getOutfit()
      held.ticks = 0
      -- Its loops run out only after the changes: every pass draws it on each of its phases.
      held.counting = held.loop:clone()
      held.counting:setLoop(100000)
      player():attachEffect(held.counting)
    end,
    wait = function()
      held.ticks = held.ticks + 1
      local even = held.ticks % 2 == 0
      -- Always the other shader than the current one; a fade-out every other time, which the
      -- main thread ends while it draws.
      local shader = held.map:getShader() == g_shaders.getShader(SHADERS[1]) and SHADERS[2] or SHADERS[1]
      held.map:setShader(shader, 0, even and 0.02 or 0)
      if not even then
        check(held.map:getShader() == g_shaders.getShader(shader), "the map's shader is the one just set")
        check(not held.map:isSwitchingShader(), "a change without fade-out switches at once")
      end
      if even then
        g_map.beginGhostMode(0.5)
      else
        g_map.endGhostMode()
      end
      local outfit = player():getOutfit()
      outfit.body = even and 10 or 20
      player():setOutfit(outfit)
      player():setMarked(even and "#00ff00" or "#0000ff")
      return held.ticks >= CHANGE_TICKS
    end,
  },
  {
    what = "the map shader and ghost mode end, the player's outfit and mark come back",
    act = function()
      held.map:setShader("", 0, 0)
      check(held.map:getShader() == nil and held.map:getNextShader() == nil, "no map shader after the empty name")
      g_map.endGhostMode()
      player():detachEffect(held.counting)
      player():setOutfit(held.outfit)
      held.widget:setImageColor({ r = 255, g = 0, b = 0, a = 255 })
    end,
    settle = 500,
    wait = function()
      return held.map:getShader() == nil and not held.map:isSwitchingShader() and player():getOutfit().body == held.outfit.body
    end,
    failure = function() return "shader " .. tostring(held.map:getShader()) .. ", body " .. player():getOutfit().body end,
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
  gamesteps.logoutStep(),
}
area.run(steps, function() return "online " .. tostring(g_game.isOnline()) end)
