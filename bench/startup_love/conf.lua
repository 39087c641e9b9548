function love.conf(t)
  t.window.title = "one colour"
  t.window.width = 800
  t.window.height = 600
end
