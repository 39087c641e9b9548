-- Sample work directory: loads the demo module, which colours the window through a screen shader,
-- the uidemo module, which shows a small window of widgets on top of it, and the htmldemo module,
-- a window written in HTML and CSS.
g_logger.info("Starting " .. g_app.getName() .. " " .. g_app.getVersion() .. " from " .. g_resources.getWorkDir())

g_app.onTerminate = function()
  g_logger.info("Window closed, shutting down")
end

-- The player's settings, in the user folder: --user-dir, else the platform's own (on Linux
-- ~/.local/share/vemrix/). The login reads "rsa-modulus" there; the application saves them when it
-- terminates. The user folder is the write directory, where the settings are read and written.
local settingsFile = "/settings.ztml"
if not g_resources.setupUserWriteDir("") then
  g_logger.warning("No user folder: the settings are neither read nor saved")
else
  local path = g_resources.getWriteDir():gsub("/$", "") .. settingsFile
  if g_configs.loadSettings(settingsFile) then
    g_logger.info("Settings read from " .. path)
  elseif not g_resources.fileExists(settingsFile) and not g_resources.directoryExists(settingsFile) then
    g_logger.info("No settings yet: " .. path .. " is written at exit")
  end
  -- Otherwise the client has said why the file could not be used.
end

-- The setup file's fonts (data/setup.ztml: creature names, speech, counts, the widgets' default)
-- are DejaVu from the system's fonts (Debian's fonts-dejavu-core).
if not g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true) then
  g_logger.error("No DejaVu fonts in /usr/share/fonts/truetype/dejavu: creature names and texts stay invisible")
end
g_gameConfig.loadFonts()

g_modules.discoverModules()
-- HTML documents are read from "/modules/<module>/", so the HTML sample lives below "modules".
g_modules.discoverModule("/modules/htmldemo/htmldemo.ztmod")
g_modules.autoLoadModules(9999)
g_modules.ensureModuleLoaded("htmldemo")
