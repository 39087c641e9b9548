-- Sample work directory: loads the demo module, which colours the window through a screen shader,
-- the uidemo module, which shows a small window of widgets on top of it, and the htmldemo module,
-- a window written in HTML and CSS.
g_logger.info("Starting " .. g_app.getName() .. " " .. g_app.getVersion() .. " from " .. g_resources.getWorkDir())

g_app.onTerminate = function()
  g_logger.info("Window closed, shutting down")
end

-- The player's settings, in the user folder (--user-dir, else the platform's): the login reads
-- "rsa-modulus" there. The application saves them when it terminates.
local settingsFile = "/settings.ztml"
if not g_configs.loadSettings(settingsFile) then
  g_logger.info("No settings yet: " .. g_resources.getWriteDir() .. settingsFile .. " is written at exit")
end

g_modules.discoverModules()
-- HTML documents are read from "/modules/<module>/", so the HTML sample lives below "modules".
g_modules.discoverModule("/modules/htmldemo/htmldemo.ztmod")
g_modules.autoLoadModules(9999)
g_modules.ensureModuleLoaded("htmldemo")
