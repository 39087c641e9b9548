-- The sample's login against a world whose login bursts break (gamearea.sh starts it with
-- --broken-burst): Tester's burst ends halfway through the map, Scout's never comes. Neither
-- strands the player: the status line says why, the connection is closed and the character list
-- stays for another try.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
dofile("/world.lua")
dofile("/gamesteps.lua")
local find = gamesteps.find

gamesteps.loadSample({ "login", "game" })

local function givenUp(status)
  return function()
    return gamesteps.status() == status and not g_game.isOnline() and not g_game.isLogging() and find("loginWindow"):isVisible()
      and not find("gameWindow"):isVisible() and gamesteps.characterButton(2) ~= nil
  end
end

area.run({
  area.windowStep("Vemrix game", { width = 800, height = 600 }),
  gamesteps.loginStep(),
  gamesteps.enterStep("a burst that cannot be read gives the login up at once", 1,
    givenUp("The server's login messages could not be read. Choose a character to try again")),
  { what = "a short wait for the game", act = function() GameSetup.gameStartTimeout = 2000 end },
  gamesteps.enterStep("a burst that never comes gives the login up after the wait", 2,
    givenUp("The game did not start within 2 seconds. Choose a character to try again")),
}, function() return "online " .. tostring(g_game.isOnline()) .. ", logging " .. tostring(g_game.isLogging()) end)
