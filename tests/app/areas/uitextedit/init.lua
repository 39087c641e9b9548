-- Text edits under a real window: xdotool types, selects with Shift and the arrows, Home and End
-- and with a mouse drag, copies with Ctrl+C (the test script reads the X clipboard and checks
-- it) and pastes with Ctrl+V what the test script put there; a multi-line edit gets enough lines
-- to scroll. Texts, selections, cursors and scroll offsets are read back here. Each step waits
-- for its result; the 30 s bound only guards against a hang.
-- The shared checks, requests and step runner.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check, xdotool, clipboard = area.check, area.xdotool, area.clipboard
check(g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true), "the DejaVu fonts")

local ui, single, multi
local areaUpdates = 0

local function state(edit)
  local offset = edit:getTextVirtualOffset()
  return string.format("text %q, cursor %d, selection %d-%d, offset %d,%d", edit:getText(), edit:getCursorPos(),
                       edit:getSelectionStart(), edit:getSelectionEnd(), offset.x, offset.y)
end

local function is(edit, text, cursor, selectionStart, selectionEnd)
  return edit:getText() == text and edit:getCursorPos() == cursor and edit:getSelectionStart() == selectionStart and
           edit:getSelectionEnd() == selectionEnd
end

-- A point inside the edit, in window coordinates, as xdotool arguments.
local function at(edit, x)
  local rect = edit:getRect()
  return (rect.x + x) .. " " .. (rect.y + math.floor(rect.height / 2))
end

-- The middle of the x range, relative to the edit, whose points give the text position.
local function xOfPosition(edit, position)
  local rect = edit:getRect()
  local first, last
  for x = 0, rect.width - 1 do
    if edit:getTextPos({ x = rect.x + x, y = rect.y + math.floor(rect.height / 2) }) == position then
      first = first or x
      last = x
    end
  end
  check(first ~= nil, "some point gives position " .. position)
  return math.floor((first + last) / 2)
end

-- A step: ctrl+c, then, once the key has reached the edit, the test script checks that the X
-- clipboard holds the text. `extra.stays` (when given) must hold too; `extra.failure` tells why not.
local function copyStep(what, text, extra)
  extra = extra or {}
  local answered, copied
  return {
    what = what,
    act = function()
      answered = xdotool("key ctrl+c")
      copied = nil
    end,
    wait = function()
      if answered() and not copied then
        copied = clipboard("EXPECT", text)
      end
      return copied ~= nil and copied() and (not extra.stays or extra.stays())
    end,
    failure = extra.failure,
  }
end

local title = "Vemrix area ui text edit"
local long = " again, with a tail far too long for the field"
local lines = "aa\nbb\ncc\ndd\nee\nff\ngg\nhh"
local answered, put, bottomOffset, scrolledOffset
local steps = {
  area.windowStep(title),
  {
    what = "the UI loads and is laid out",
    act = function()
      ui = g_ui.displayUI("/textedit.ztui")
      check(ui ~= nil, "the UI loads")
      single = ui:getChildById("single")
      multi = ui:getChildById("multi")
      multi.onTextAreaUpdate = function() areaUpdates = areaUpdates + 1 end
    end,
    wait = function() return single:getX() == 20 and multi:getY() == 80 and single:getTextVirtualSize().width == 192 end,
  },
  {
    what = "a click focuses the single-line edit",
    act = function() answered = xdotool("windowfocus --sync %w mousemove --window %w " .. at(single, 100) .. " click 1") end,
    wait = function() return answered() and single:isFocused() and ui:isFocused() end,
  },
  {
    what = "typing",
    act = function() answered = xdotool("key --delay 20 h e l l o space w o r l d") end,
    wait = function() return answered() and is(single, "hello world", 11, 0, 0) end,
    failure = function() return state(single) end,
  },
  {
    what = "shift+left five times selects the last word",
    act = function() answered = xdotool("key --delay 20 shift+Left shift+Left shift+Left shift+Left shift+Left") end,
    wait = function() return answered() and is(single, "hello world", 6, 6, 11) and single:getSelection() == "world" end,
    failure = function() return state(single) end,
  },
  copyStep("ctrl+c copies the selection to the X clipboard", "world", {
    stays = function() return is(single, "hello world", 6, 6, 11) end,
    failure = function() return state(single) end,
  }),
  {
    -- The anchor stays at the end where the selection began.
    what = "shift+home extends the selection to the start",
    act = function() answered = xdotool("key shift+Home") end,
    wait = function() return answered() and is(single, "hello world", 0, 0, 11) end,
    failure = function() return state(single) end,
  },
  {
    what = "home clears the selection; shift+end selects from the cursor",
    act = function() answered = xdotool("key --delay 20 Home Right Right shift+End") end,
    wait = function() return answered() and is(single, "hello world", 11, 2, 11) and single:getSelection() == "llo world" end,
    failure = function() return state(single) end,
  },
  copyStep("ctrl+c copies the new selection", "llo world"),
  {
    -- The click above must not make the drag's press a double click.
    what = "a pause longer than a double click",
    settle = 300,
  },
  {
    what = "a mouse drag leftwards selects from the press back to the pointer",
    act = function()
      answered = xdotool("mousemove --window %w " .. at(single, xOfPosition(single, 8)) .. " mousedown 1 mousemove --window %w " ..
                           at(single, xOfPosition(single, 6)) .. " mousemove --window %w " ..
                           at(single, xOfPosition(single, 3)) .. " mouseup 1")
    end,
    wait = function() return answered() and is(single, "hello world", 3, 3, 8) and single:getSelection() == "lo wo" end,
    failure = function() return state(single) end,
  },
  copyStep("ctrl+c copies what the mouse selected", "lo wo"),
  {
    what = "a text put on the X clipboard",
    act = function() put = clipboard("SET", long) end,
    wait = function() return put() end,
  },
  {
    what = "ctrl+v pastes it at the end, and the edit scrolls to the cursor",
    act = function() answered = xdotool("key --delay 20 End ctrl+v") end,
    wait = function()
      local text = "hello world" .. long
      return answered() and is(single, text, #text, 0, 0) and single:getTextVirtualOffset().x > 0
    end,
    failure = function() return state(single) end,
  },
  {
    what = "home scrolls back to the start",
    act = function()
      scrolledOffset = single:getTextVirtualOffset().x
      check(single:getTextTotalSize().width > single:getTextVirtualSize().width, "the text is wider than the field")
      answered = xdotool("key Home")
    end,
    wait = function() return answered() and single:getCursorPos() == 0 and single:getTextVirtualOffset().x == 0 end,
    failure = function() return state(single) end,
  },
  {
    what = "end scrolls to the end again",
    act = function() answered = xdotool("key End") end,
    wait = function()
      return answered() and single:getCursorPos() == #single:getText() and single:getTextVirtualOffset().x == scrolledOffset
    end,
    failure = function() return state(single) .. ", scrolled before to " .. scrolledOffset end,
  },
  {
    what = "a pause longer than a double click",
    settle = 300,
  },
  {
    what = "a click moves the focus to the multi-line edit",
    act = function() answered = xdotool("mousemove --window %w " .. at(multi, 100) .. " click 1") end,
    wait = function() return answered() and multi:isFocused() and not single:isFocused() and not single:hasSelection() end,
  },
  {
    what = "enter breaks lines until the edit scrolls with the cursor",
    act = function()
      areaUpdates = 0
      answered = xdotool("key --delay 20 a a Return b b Return c c Return d d Return e e Return f f Return g g Return h h Left")
    end,
    wait = function()
      return answered() and is(multi, lines, 22, 0, 0) and multi:getTextVirtualOffset().y > 0 and
               multi:getTextVirtualOffset().x == 0
    end,
    failure = function() return state(multi) end,
  },
  {
    -- Between the last line's two letters: the column lies inside every line.
    what = "up to the line before keeps the view and the column",
    act = function()
      bottomOffset = multi:getTextVirtualOffset().y
      check(multi:getTextTotalSize().height > multi:getTextVirtualSize().height, "the text is taller than the edit")
      check(areaUpdates > 0, "the scrolling reached onTextAreaUpdate")
      answered = xdotool("key Up")
    end,
    wait = function() return answered() and multi:getCursorPos() == 19 and multi:getTextVirtualOffset().y == bottomOffset end,
    failure = function() return state(multi) .. ", offset at the bottom " .. bottomOffset end,
  },
  {
    -- A line scrolled out of view has no glyphs on screen to keep the column by: only the line
    -- the cursor reaches is checked.
    what = "up to the first line scrolls to the top",
    act = function() answered = xdotool("key --delay 20 Up Up Up Up Up Up") end,
    wait = function() return answered() and multi:getCursorPos() <= 2 and multi:getTextVirtualOffset().y == 0 end,
    failure = function() return state(multi) end,
  },
  {
    what = "down to the last line scrolls back to the bottom",
    act = function() answered = xdotool("key --delay 20 Down Down Down Down Down Down Down") end,
    wait = function() return answered() and multi:getCursorPos() >= 21 and multi:getTextVirtualOffset().y == bottomOffset end,
    failure = function() return state(multi) .. ", offset at the bottom " .. bottomOffset end,
  },
  {
    -- From the end of a line the cursor goes up to the last column before the line's end.
    what = "shift+up from the end selects across the line break",
    act = function() answered = xdotool("key --delay 20 End shift+Up") end,
    wait = function() return answered() and is(multi, lines, 19, 19, 23) end,
    failure = function() return state(multi) end,
  },
  copyStep("ctrl+c copies both lines", "g\nhh"),
}

area.run(steps)
