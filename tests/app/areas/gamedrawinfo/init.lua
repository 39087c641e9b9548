-- A creature's information shown by a widget (the setup file, data/setup.ztml, turns that on):
-- the map pass draws the player's information widget on the logic thread while the UI pass draws
-- the same widget, a child of the map panel, on a worker thread. A script changes its text tick
-- after tick, so that both passes lay the text out again. Under the thread sanitizer
-- (scripts/test-tsan) a draw that writes what the other pass reads fails the run.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
dofile("/world.lua")
dofile("/gamesteps.lua")
local check, find, player = area.check, gamesteps.find, gamesteps.player

gamesteps.loadSample({ "login", "game" })

-- Each tick is 50 ms.
local CHANGE_TICKS = 40
-- Held here: the widget lives as long as the area.
local held = {}

local steps = {
  area.windowStep("Vemrix information widget"),
  gamesteps.loginStep(),
  gamesteps.enterStep("the first character enters the game", 1),
  {
    what = "the player's information widget is drawn by the map and UI passes while its text changes",
    act = function()
      check(g_gameConfig.isDrawingInformationByWidget(), "the setup file draws information by widget")
      held.info = UIWidget.create()
      find("gameMapPanel"):addChild(held.info)
      held.info:setRect({ x = 0, y = 0, width = 60, height = 14 })
      held.info:setColor({ r = 255, g = 255, b = 0, a = 255 })
      player():setWidgetInformation(held.info)
      check(player():getWidgetInformation() == held.info, "the player shows the widget")
      held.ticks = 0
    end,
    wait = function()
      held.ticks = held.ticks + 1
      held.info:setText("tick " .. held.ticks)
      return held.ticks >= CHANGE_TICKS
    end,
  },
  {
    what = "the widget stands over the player in the map",
    wait = function()
      local rect, map = held.info:getRect(), find("gameMapPanel"):getRect()
      return rect.x > map.x and rect.y > map.y and rect.x < map.x + map.width and rect.y < map.y + map.height
    end,
    failure = function()
      local rect = held.info:getRect()
      return "at " .. rect.x .. "," .. rect.y
    end,
  },
  gamesteps.logoutStep(),
}
area.run(steps, function() return "online " .. tostring(g_game.isOnline()) end)
