-- Sample work directory: loads the demo module, which colours the window through a screen shader,
-- the uidemo module, which shows a small window of widgets on top of it, and the htmldemo module,
-- a window written in HTML and CSS.
g_logger.info("Starting " .. g_app.getName() .. " " .. g_app.getVersion() .. " from " .. g_resources.getWorkDir())

g_app.onTerminate = function()
  g_logger.info("Window closed, shutting down")
end

g_modules.discoverModules()
-- HTML documents are read from "/modules/<module>/", so the HTML sample lives below "modules".
g_modules.discoverModule("/modules/htmldemo/htmldemo.ztmod")
g_modules.autoLoadModules(9999)
g_modules.ensureModuleLoaded("htmldemo")
