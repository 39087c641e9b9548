local documentId = 0
local panel

function init()
  -- The labels are drawn with DejaVu from the system's fonts (Debian's fonts-dejavu-core).
  g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true)
  -- Widgets built from HTML without a style of their own, texts included, take "UIHTML": the
  -- font is set there rather than in the CSS.
  g_ui.importStyle("/modules/htmldemo/htmldemo.ztui", false)
  panel = g_ui.createWidget("HtmlDemoPanel", g_ui.getRootWidget())
  -- Reads /modules/htmldemo/htmldemo.html; its link names the style sheet beside it.
  documentId = g_html.load("htmldemo", "htmldemo.html", panel)
  local window = g_html.getRootWidget(documentId)
  if not window then
    g_logger.error("htmldemo: the document built no window")
    return
  end
  g_logger.info("htmldemo window shown: " .. window:getId())
end

function terminate()
  if documentId ~= 0 then
    g_html.destroy(documentId)
    documentId = 0
  end
  if panel then
    panel:destroy()
    panel = nil
  end
end
