-- An HTML document with a style sheet on a real window: blocks, padding, a percentage, a flex row
-- and a table. The rectangles are checked from here, the screenshots' pixels by the test script
-- (pixels.txt). When the display server resizes the window, the blocks follow its width; a column
-- appended from Lua joins the flex row. Each step waits for its condition; the 30 s bound only
-- guards against a hang.
g_resources.addSearchPath(g_resources.getWorkDir() .. "../common", false)
dofile("/area.lua")
local check, xdotool = area.check, area.xdotool

-- Rectangles as x, y, width, height in window coordinates.
local expected = {
  ["640x480"] = {
    page = { 0, 0, 640, 170 },
    header = { 10, 10, 620, 40 },
    columns = { 10, 50, 620, 60 },
    left = { 10, 50, 100, 60 },
    right = { 510, 50, 120, 60 }, -- at the row's end: the space between
    half = { 10, 110, 310, 20 }, -- half of the page's content width
    grid = { 10, 130, 160, 30 },
    c1 = { 10, 130, 80, 30 },
    c2 = { 90, 130, 80, 30 },
  },
  ["700x520"] = {
    page = { 0, 0, 700, 170 },
    header = { 10, 10, 680, 40 },
    columns = { 10, 50, 680, 60 },
    left = { 10, 50, 100, 60 },
    middle = { 315, 50, 50, 60 }, -- the free 410 pixels shared by the two spaces
    right = { 570, 50, 120, 60 },
    half = { 10, 110, 340, 20 },
    grid = { 10, 130, 160, 30 },
    c1 = { 10, 130, 80, 30 },
    c2 = { 90, 130, 80, 30 },
  },
}

local panel, documentId, page
-- The elements whose rectangles differ from the expected ones for a window size, as text.
local function misplaced(size)
  return area.misplaced(expected[size], function(id) return id == "page" and page or page:querySelector("#" .. id) end)
end
local windowSize = area.windowSize

local title = "Vemrix area html"
local answered
local steps = {
  area.windowStep(title, { width = 640, height = 480 }),
  {
    what = "the document loads and every element is laid out",
    act = function()
      check(g_ui.importStyle("/html.ztui", false), "the widget styles load")
      panel = g_ui.createWidget("HtmlPanel", g_ui.getRootWidget())
      documentId = g_html.load("page", "page.html", panel)
      check(documentId ~= 0, "the document loads")
      page = g_html.getRootWidget(documentId)
      check(page ~= nil and page:getId() == "page" and page:isOnHtml(), "the page is the document's root widget")
      check(#page:querySelectorAll("td") == 2, "two cells")
    end,
    wait = function() return panel:getWidth() == 640 and misplaced("640x480") == "" end,
    failure = function() return misplaced("640x480") end,
  },
  area.screenshot("the screenshot at 640x480", "html.png"),
  {
    what = "the display server resizes the window, the blocks follow and an appended column joins the row",
    act = function()
      answered = xdotool("windowsize %w 700 520")
      local middle = page:querySelector("#columns"):append(
        '<div id="middle" style="width: 50px; height: 60px; background-color: #00ffff"></div>')
      check(middle ~= nil and middle:getId() == "middle", "the column is appended: " .. (middle and middle:getId() or "nil"))
      check(page:querySelector("#columns"):getChildIndex(middle) == 3, "the column comes last")
      -- Flex order puts it last; move it between the other two.
      page:querySelector("#columns"):moveChildToIndex(middle, 2)
    end,
    wait = function() return answered() and windowSize() == "700x520" and misplaced("700x520") == "" end,
    failure = function() return "window " .. windowSize() .. ", " .. misplaced("700x520") end,
  },
  area.screenshot("the screenshot at 700x520", "html-resized.png"),
  {
    what = "the document is destroyed with its widgets",
    act = function()
      g_html.destroy(documentId)
      check(g_html.getRootWidget(documentId) == nil, "the document is gone")
      check(panel:getChildCount() == 0, "its widgets are gone")
      panel:destroy()
    end,
  },
}

area.run(steps)
