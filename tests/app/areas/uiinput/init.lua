-- Widget input under a real window: xdotool moves the pointer, clicks and types through the
-- display server, and the widgets' Lua handlers record what reaches them, in order. Each step
-- waits for its events; the 30 s bound only guards against a hang.
-- The shared checks, requests and step runner.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check, xdotool = area.check, area.xdotool

local events = {}
local function record(text)
  events[#events + 1] = text
end

-- The events since a mark, of the given widgets only.
local function eventsSince(mark, prefix)
  local list = {}
  for i = mark + 1, #events do
    if not prefix or events[i]:sub(1, #prefix) == prefix then
      list[#list + 1] = events[i]
    end
  end
  return table.concat(list, ",")
end

local ui
local function widget(id)
  return ui:getChildById(id)
end

local function setupHandlers()
  for _, id in ipairs({ "hoverBox", "clickButton", "keyBox", "dragSource", "dropTarget" }) do
    local w = widget(id)
    check(w ~= nil, "widget " .. id .. " loaded")
    w.onHoverChange = function(self, hovered) record(id .. ":hover" .. (hovered and "+" or "-")) end
    w.onMousePress = function(self, pos, button)
      record(id .. ":press" .. button)
      return true
    end
    w.onMouseRelease = function(self, pos, button)
      record(id .. ":release" .. button)
      return true
    end
    w.onClick = function(self, pos)
      record(id .. ":click")
      return true
    end
    w.onDoubleClick = function(self, pos)
      record(id .. ":doubleclick")
      return true
    end
    w.onKeyDown = function(self, key, modifiers)
      record(id .. ":keydown" .. key)
      return true
    end
    w.onKeyPress = function(self, key, modifiers, ticks)
      -- A slow run may repeat the press while the key is held; one press is kept.
      if events[#events] ~= id .. ":keypress" .. key then
        record(id .. ":keypress" .. key)
      end
      return true
    end
    w.onKeyUp = function(self, key, modifiers)
      record(id .. ":keyup" .. key)
      return true
    end
  end
  widget("dragSource").onDragEnter = function(self, pos)
    record("dragSource:dragenter")
    return true
  end
  widget("dragSource").onDragLeave = function(self, droppedOn, pos)
    record("dragSource:dragleave:" .. (droppedOn and droppedOn:getId() or "nil"))
    return true
  end
  widget("dropTarget").onDrop = function(self, dragged, pos)
    record("dropTarget:drop:" .. dragged:getId())
    return true
  end
end

-- The centre of a widget in window coordinates, as xdotool arguments.
local function centreOf(id)
  local rect = widget(id):getRect()
  return (rect.x + math.floor(rect.width / 2)) .. " " .. (rect.y + math.floor(rect.height / 2))
end

local title = "Vemrix area ui input"
local mark = 0
local answered
local doubleClickTries = 0

local steps = {
  area.windowStep(title),
  {
    what = "the UI loads under the root widget",
    act = function()
      ui = g_ui.displayUI("/input.ztui")
      check(ui ~= nil and ui:getParent() == g_ui.getRootWidget(), "displayUI gives a child of the root widget")
      setupHandlers()
    end,
    -- The anchors are laid out once the root widget has the window's size.
    wait = function() return widget("dropTarget"):getWidth() == 100 and widget("dropTarget"):getX() == 200 end,
  },
  {
    what = "hover in",
    act = function() mark = #events; answered = xdotool("mousemove --window %w " .. centreOf("hoverBox")) end,
    wait = function() return answered() and eventsSince(mark) == "hoverBox:hover+" end,
  },
  {
    what = "hover out",
    act = function() mark = #events; answered = xdotool("mousemove --window %w 400 300") end,
    wait = function() return answered() and eventsSince(mark) == "hoverBox:hover-" end,
  },
  {
    what = "press, release and click in order",
    act = function()
      mark = #events
      answered = xdotool("mousemove --window %w " .. centreOf("clickButton") .. " mousedown 1 mouseup 1")
    end,
    wait = function()
      return answered() and eventsSince(mark, "clickButton") == "clickButton:hover+,clickButton:press1,clickButton:release1,clickButton:click"
    end,
  },
  {
    -- The last press must not start the pair below as a double click.
    what = "a pause longer than a double click",
    settle = 300,
  },
  {
    -- Two presses 200 ms apart or less make a double click. A loaded machine may space them
    -- further, so a pair that made none is tried again.
    what = "double click",
    act = function()
      mark = #events
      doubleClickTries = doubleClickTries + 1
      answered = xdotool("click --repeat 2 --delay 30 1")
    end,
    wait = function()
      local seen = eventsSince(mark, "clickButton")
      if seen:find("clickButton:click,clickButton:doubleclick,clickButton:release1,clickButton:click", 1, true) then
        return true
      end
      local _, clicks = seen:gsub("clickButton:click", "")
      if answered() and clicks >= 2 and doubleClickTries < 5 then
        mark = #events
        doubleClickTries = doubleClickTries + 1
        answered = xdotool("click --repeat 2 --delay 30 1")
      end
      return false
    end,
  },
  {
    what = "keys go to the focused widget: down, press, up",
    act = function()
      ui:focus()
      widget("keyBox"):focus()
      check(widget("keyBox"):isFocused(), "the key box takes the focus")
      mark = #events
      answered = xdotool("windowfocus --sync %w key a")
    end,
    wait = function()
      return answered() and eventsSince(mark) == "keyBox:keydown65,keyBox:keypress65,keyBox:keyup65"
    end,
  },
  {
    what = "drag and drop",
    act = function()
      -- Hovering during the drag is not what this step checks.
      widget("dragSource").onHoverChange = nil
      widget("dropTarget").onHoverChange = nil
      mark = #events
      answered = xdotool("mousemove --window %w " .. centreOf("dragSource") .. " mousedown 1 sleep 0.2 mousemove --window %w " ..
                         centreOf("dropTarget") .. " sleep 0.2 mouseup 1")
    end,
    wait = function()
      -- The release is taken by the drop: no release or click reaches the dragged widget.
      return answered() and eventsSince(mark, "d") ==
               "dragSource:press1,dragSource:dragenter,dropTarget:drop:dragSource,dragSource:dragleave:dropTarget"
    end,
  },
}

area.run(steps, function() return "events " .. eventsSince(mark) end)
