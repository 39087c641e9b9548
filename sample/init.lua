-- Sample work directory: loads the demo module, which colours the window through a screen shader,
-- and the uidemo module, which shows a small window of widgets on top of it.
g_logger.info("Starting " .. g_app.getName() .. " " .. g_app.getVersion() .. " from " .. g_resources.getWorkDir())

g_app.onTerminate = function()
  g_logger.info("Window closed, shutting down")
end

g_modules.discoverModules()
g_modules.autoLoadModules(9999)
