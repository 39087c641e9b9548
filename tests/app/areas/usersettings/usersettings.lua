-- Runs inside a copy of the sample, started as shipped on a copy of user/ (gamearea.sh passes
-- --user-dir) against a world of the other RSA key (--rsa-key other): user/settings.ztml holds
-- that key's modulus as "rsa-modulus", so the login reaches the game only when the sample has read
-- it. The client's arguments (args.txt) give the login window an account and the world's port
-- over those kept there, and it shows the version kept; the login keeps what was typed (the
-- account over its argument, server and version), never the password, and leaves the kept port,
-- which the field's argument fills for this run only. The area then sets a value of its own;
-- gamearea.sh finds it and the login's (saved.txt) in the settings file that the sample writes at exit.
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

  local function fields()
    return gamesteps.find("accountEdit"):getText() .. " " .. gamesteps.find("portEdit"):getText() .. " "
      .. gamesteps.find("versionEdit"):getText()
  end

  area.run({
    {
      what = "the sample read its settings from the user folder",
      wait = function() return g_configs.getSettings():getValue("rsa-modulus"):match("^%d+$") ~= nil end,
      failure = function() return "rsa-modulus '" .. g_configs.getSettings():getValue("rsa-modulus") .. "'" end,
    },
    {
      what = "the login window shows the arguments' account and port over the kept ones, and the kept version",
      wait = function()
        return fields() == "argued " .. world.loginPort .. " 1310"
      end,
      failure = function() return "account, port and version '" .. fields() .. "'" end,
    },
    gamesteps.loginStep(),
    {
      what = "the login keeps the typed account and the kept port, not the argument's",
      act = function()
        local settings = g_configs.getSettings()
        local account, port = settings:getValue("login-account"), settings:getValue("login-port")
        area.check(account == "test" and port == "7171", "login-account '" .. account .. "', login-port '" .. port .. "'")
      end,
    },
    gamesteps.enterStep("the character enters the world of the other key", 1),
    {
      what = "a value to be saved at exit",
      act = function() g_configs.getSettings():setValue("area", "saved at exit") end,
    },
  })
end
