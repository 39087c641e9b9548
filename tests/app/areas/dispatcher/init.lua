-- Dispatcher: plain events, scheduled events in due order, cycles, cancelling and failing callbacks.
local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

local order = {}
local function record(what)
  return function() table.insert(order, what) end
end

local plain = g_dispatcher.addEvent(record("plain"))
check(not plain:isExecuted() and not plain:isCanceled(), "a new event is pending")
local dropped = g_dispatcher.addEvent(record("dropped"))
dropped:cancel()
check(dropped:isCanceled(), "canceled flag")
-- A failing callback is logged; the events behind it still run.
g_dispatcher.addEvent(function() error("area-failure") end)
g_dispatcher.addEvent(function()
  table.insert(order, "after failure")
  g_dispatcher.addEvent(record("nested"))
end)
g_dispatcher.deferEvent(record("deferred"))

-- Scheduled from inside the loop, where the frame clock is current.
local scheduled = {}
local cycle
local cycles = 0
local canceled
local started
g_dispatcher.addEvent(function()
  started = g_clock.realMillis()
  local now = g_clock.millis()
  for _, entry in ipairs({ { 300, "300" }, { 100, "100" }, { 150, "150a" }, { 200, "200" }, { 150, "150b" } }) do
    local delay, name = entry[1], entry[2]
    local event = g_dispatcher.scheduleEvent(function()
      table.insert(scheduled, { name = name, delay = delay, elapsed = g_clock.realMillis() - started })
    end, delay)
    check(event:delay() == delay, "delay of " .. name)
    check(event:ticks() - now >= delay and event:ticks() - now <= delay + 50, "due time of " .. name)
    check(not event:isExecuted(), name .. " not run yet")
  end
  canceled = g_dispatcher.scheduleEventEx("area-canceled", function() table.insert(scheduled, { name = "canceled" }) end, 50)
  canceled:cancel()
  cycle = g_dispatcher.cycleEvent(function()
    cycles = cycles + 1
    if cycles == 4 then
      cycle:cancel()
    end
  end, 30)
end)

local errors = {}
g_logger.setOnLog(function(level, message)
  if level >= 4 and message:find("area-failure", 1, true) then
    table.insert(errors, message)
  end
end)

local finish = g_dispatcher.scheduleEvent(function() end, 0)
local function verdict()
  check(plain:isExecuted(), "the plain event ran and says so")
  check(not dropped:isExecuted(), "a canceled event does not run")
  check(finish:isExecuted(), "a scheduled event says it ran")
  local text = table.concat(order, ",")
  check(text:find("^plain,after failure,") ~= nil, "plain events in order, past a failure: " .. text)
  for _, what in ipairs({ "nested", "deferred" }) do
    check(text:find(what, 1, true) ~= nil, what .. " ran: " .. text)
  end
  check(not text:find("dropped", 1, true), "dropped did not run: " .. text)
  check(#errors >= 1, "the failing callback was logged")

  local names = {}
  for _, entry in ipairs(scheduled) do
    table.insert(names, entry.name)
    -- The frame clock may lag real time by a frame.
    check(entry.elapsed + 40 >= entry.delay, entry.name .. " ran after " .. entry.elapsed .. " ms")
  end
  check(table.concat(names, ",") == "100,150a,150b,200,300", "due order: " .. table.concat(names, ","))
  check(canceled:isCanceled() and not canceled:isExecuted(), "the canceled scheduled event did not run")
  check(cycles == 4 and cycle:cyclesExecuted() == 4, "cycles stop at cancel: " .. cycles .. "/" .. cycle:cyclesExecuted())
  check(cycle:delay() == 30 and cycle:maxCycles() == 0, "cycle delay and unbounded cycles")
  g_logger.info("AREA PASS")
  g_app.exit()
end
-- Timed from the first poll, where the frame clock is current: a slow start-up (sanitizers)
-- can take longer than the delay and must not make the verdict run with the first events.
g_dispatcher.addEvent(function() g_dispatcher.scheduleEvent(verdict, 800) end)
