-- Runs inside a copy of the sample, started as shipped on a copy of user/ (gamearea.sh passes
-- --user-dir) against a world of the other RSA key (--rsa-key other): user/settings.ztml holds
-- that key's modulus as "rsa-modulus", so the login reaches the game only when the sample has read
-- it. The login window starts with the account and version kept there; the login keeps its own
-- (never the password). The area then sets a value of its own; gamearea.sh finds it and the
-- login's (saved.txt) in the settings file that the sample writes at exit.
function init()
  local userDir = g_resources.getWriteDir()
  g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
  dofile("/area.lua")
  -- area.lua made the test's output folder the write directory: the user folder is it again, where
  -- the settings are saved at exit, and the output folder stays readable for the test's answers.
  area.check(userDir ~= "" and g_resources.setWriteDir(userDir, false), "the user folder as the write directory: '" .. userDir .. "'")
  area.check(g_resources.addSearchPath(area.outDir, false), "the output folder")
  dofile("/usersettings/world.lua")
  dofile("/gamesteps.lua")
  -- The sample's own windows may lie over the login window: its buttons are pressed by their handlers.
  gamesteps.press = function(widget)
    widget.onClick(widget)
    return function() return true end
  end

  area.run({
    {
      what = "the sample read its settings from the user folder",
      wait = function() return g_configs.getSettings():getValue("rsa-modulus"):match("^%d+$") ~= nil end,
      failure = function() return "rsa-modulus '" .. g_configs.getSettings():getValue("rsa-modulus") .. "'" end,
    },
    {
      what = "the login window shows the account and version kept from the last run",
      wait = function()
        return gamesteps.find("accountEdit"):getText() == "kept" and gamesteps.find("versionEdit"):getText() == "1310"
      end,
      failure = function()
        return "account '" .. gamesteps.find("accountEdit"):getText() .. "', version '" .. gamesteps.find("versionEdit"):getText() .. "'"
      end,
    },
    gamesteps.loginStep(),
    gamesteps.enterStep("the character enters the world of the other key", 1),
    {
      what = "a value to be saved at exit",
      act = function() g_configs.getSettings():setValue("area", "saved at exit") end,
    },
  })
end
