-- The start-up benchmark's anchor: a LÖVE game that shows one colour and does nothing else.
function love.draw()
  love.graphics.clear(0.2, 0.4, 0.6)
end
