-- The sample with its coloured backdrop against a world at night (gamearea.sh starts it with
-- --world-light 0): only the torch on the table lights the grass around it. Where no light
-- reaches, the map is dark, at every version; the backdrop shows nowhere on the map.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
dofile("/world.lua")
dofile("/gamesteps.lua")

gamesteps.loadSample({ "demo", "login", "game" })

-- The sprites of a new map are built on worker threads: time for them before the picture.
local picture = area.screenshot("the map at night", "game-light.png", gamesteps.standing)
picture.settle = 2000

area.run({
  area.windowStep("Vemrix game", { width = 800, height = 600 }),
  gamesteps.loginStep(),
  gamesteps.enterStep("the character enters the world at night", 1),
  {
    what = "the map draws its lights",
    wait = function() return gamesteps.find("gameMapPanel"):isDrawingLights() end,
  },
  picture,
})
