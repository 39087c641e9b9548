-- Main-thread work asked for by scripts on the logic thread: shader programs made, used as the
-- screen shader and cleared while frames are drawn; window calls from the logic thread; the
-- statistics types of the loops' poll steps. Each step waits for its result; the 30 s bound only
-- guards against a hang.

-- The shared step runner.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")

local fragment = [[
varying vec2 v_TexCoord;
uniform vec4 u_Color;
uniform sampler2D u_Tex0;
void main() {
    gl_FragColor = texture2D(u_Tex0, v_TexCoord) * u_Color;
}
]]

local function className(object)
  return object and getmetatable(object).__name
end

local function hasEntry(report, name)
  return report:find("\n" .. name .. "|", 1, true) ~= nil
end

local clipboard = "Vemrix clipboard from the logic thread"
local steps = {
  { what = "shown by run", wait = function() return g_window.isVisible() end },
  {
    what = "shaders made on the main thread",
    act = function()
      g_shaders.createFragmentShaderFromCode("probe", fragment, false)
      g_shaders.createShader("empty", false)
    end,
    wait = function()
      return className(g_shaders.getShader("probe")) == "PainterShaderProgram" and
             className(g_shaders.getShader("empty")) == "PainterShaderProgram"
    end,
  },
  {
    what = "frames drawn with a screen shader",
    act = function()
      g_shaders.setScreenShader("probe")
      -- Posted with the program: a file that does not load adds nothing.
      g_shaders.getShader("probe"):addMultiTexture("/none.png")
    end,
    settle = 300,
  },
  {
    what = "clear from the logic thread",
    act = function() g_shaders.clear() end,
    wait = function() return g_shaders.getShader("probe") == nil and g_shaders.getShader("empty") == nil end,
  },
  { what = "frames drawn after the clear", settle = 300, wait = function() return g_window.isVisible() end },
  {
    what = "window calls from the logic thread",
    act = function()
      g_window.hideMouse()
      g_window.showMouse()
      g_window.poll()
      g_window.setClipboardText(clipboard)
    end,
    wait = function() return g_window.getClipboardText() == clipboard end,
  },
  {
    what = "poll steps are loop statistics, the window poll is frame work",
    act = function()
      g_stats.clearAll()
      g_stats.resume()
    end,
    settle = 300,
    wait = function()
      local loop, draw = g_stats.get(1, 100, false), g_stats.get(2, 100, false)
      return hasEntry(loop, "MainPoll") and hasEntry(loop, "ClockUpdate") and hasEntry(loop, "DispatcherPoll") and
             hasEntry(draw, "PollWindow") and not hasEntry(draw, "MainPoll") and not hasEntry(loop, "PollWindow")
    end,
  },
  -- Gathering stops before the verdict, as it began: in a step.
  { what = "statistics paused", act = function() g_stats.pause() end },
}

area.run(steps)
