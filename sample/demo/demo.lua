local titleEvent

local fieldShader = [[
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
uniform float u_Time;

void main()
{
    vec2 p = v_TexCoord;
    float t = u_Time;
    vec3 field = vec3(0.5 + 0.5 * sin(t + p.x * 6.0), 0.5 + 0.5 * sin(t * 0.7 + p.y * 4.0), 0.5 + 0.5 * cos(t * 1.3 + (p.x + p.y) * 3.0));
    // What the frame drew (the widgets) lies over the field; the field shows where it stayed black.
    vec3 frame = texture2D(u_Tex0, p).rgb;
    float drawn = clamp(max(frame.r, max(frame.g, frame.b)) * 16.0, 0.0, 1.0);
    gl_FragColor = vec4(mix(field, frame, drawn), 1.0);
}
]]

-- The field is the window's backdrop outside the game. It shows wherever the frame stayed black,
-- which a map also is where no light reaches: the game, which covers the window, turns it off.
Backdrop = {}

function Backdrop.show(shown)
  g_shaders.setScreenShader(shown and "demo-field" or "")
end

function updateTitle()
  g_window.setTitle("Vemrix sample - " .. g_app.getFps() .. " fps")
end

function init()
  g_window.setTitle("Vemrix sample")
  g_shaders.createFragmentShaderFromCode("demo-field", fieldShader, false)
  Backdrop.show(true)
  -- A global function: the dispatcher holds the functions it is given weakly.
  titleEvent = g_dispatcher.cycleEvent(updateTitle, 1000)
  g_logger.info("demo module loaded, window " .. g_window.getWidth() .. "x" .. g_window.getHeight())
end

function terminate()
  Backdrop.show(false)
  Backdrop = nil
  if titleEvent then
    titleEvent:cancel()
    titleEvent = nil
  end
  g_logger.info("demo module unloaded")
end
