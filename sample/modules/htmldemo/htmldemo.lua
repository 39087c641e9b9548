local documentId = 0

function init()
  -- The labels are drawn with DejaVu from the system's fonts (Debian's fonts-dejavu-core).
  g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true)
  -- Widgets built from HTML without a style of their own, texts included, take "UIHTML": the
  -- font is set there rather than in the CSS.
  g_ui.importStyle("/modules/htmldemo/htmldemo.ztui", false)
  -- Reads /modules/htmldemo/htmldemo.html; its link names the style sheet beside it.
  documentId = g_html.load("htmldemo", "htmldemo.html", nil)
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
end
