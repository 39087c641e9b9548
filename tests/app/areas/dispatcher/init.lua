-- Dispatcher: plain events, scheduled events in due order, cycles, cancelling and failing callbacks.
-- Every verdict follows the dispatcher's own order (due time, then scheduling order) and its
-- events, never elapsed real time: a loaded machine may run the loops late.
-- The dispatcher and the logger hold the functions they are given weakly: keep them.
heldFunctions = {}
local function hold(f)
  table.insert(heldFunctions, f)
  return f
end

local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

local order = {}
local function record(what)
  return hold(function() table.insert(order, what) end)
end

local plain = g_dispatcher.addEvent(record("plain"))
check(not plain:isExecuted() and not plain:isCanceled(), "a new event is pending")
local dropped = g_dispatcher.addEvent(record("dropped"))
dropped:cancel()
check(dropped:isCanceled(), "canceled flag")
-- A failing callback is logged; the events behind it still run.
g_dispatcher.addEvent(hold(function() error("area-failure") end))
g_dispatcher.addEvent(hold(function()
  table.insert(order, "after failure")
  g_dispatcher.addEvent(record("nested"))
end))
g_dispatcher.deferEvent(record("deferred"))

local errors = {}
g_logger.setOnLog(hold(function(level, message)
  if level >= 4 and message:find("area-failure", 1, true) then
    table.insert(errors, message)
  end
end))

local finish = g_dispatcher.scheduleEvent(hold(function() end), 0)

local created = {}
local scheduled = {}
local cycle
local cycles = 0
local canceled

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

  -- Due time first, scheduling order among equal due times.
  table.sort(created, function(a, b)
    if a.ticks ~= b.ticks then
      return a.ticks < b.ticks
    end
    return a.index < b.index
  end)
  local expected = {}
  for _, entry in ipairs(created) do
    table.insert(expected, entry.name)
  end
  local names = {}
  for _, entry in ipairs(scheduled) do
    table.insert(names, entry.name)
    check(entry.remaining <= 0, entry.name .. " ran " .. entry.remaining .. " ms before its due time")
  end
  check(table.concat(names, ",") == table.concat(expected, ","),
        "due order: " .. table.concat(names, ",") .. ", expected " .. table.concat(expected, ","))
  check(canceled:isCanceled() and not canceled:isExecuted(), "the canceled scheduled event did not run")
  check(canceled:cyclesExecuted() == 1, "the canceled scheduled event was dropped at its turn")
  check(cycles == 4 and cycle:cyclesExecuted() == 4, "cycles stop at cancel: " .. cycles .. "/" .. cycle:cyclesExecuted())
  check(cycle:delay() == 30 and cycle:maxCycles() == 0, "cycle delay and unbounded cycles")
  g_logger.info("AREA PASS")
  g_app.exit()
end

-- The verdict waits for two events: the run of an event due after all the scheduled ones, and
-- a settling time after the cycle has cancelled itself.
local pending = 2
local function oneDone()
  pending = pending - 1
  if pending == 0 then
    verdict()
  end
end

-- Scheduled from inside the loop, where the frame clock is current.
g_dispatcher.addEvent(hold(function()
  local list = { { 300, "300" }, { 100, "100" }, { 150, "150a" }, { 200, "200" }, { 150, "150b" } }
  for index, entry in ipairs(list) do
    local delay, name = entry[1], entry[2]
    local event
    local before = g_clock.millis()
    event = g_dispatcher.scheduleEvent(hold(function()
      table.insert(scheduled, { name = name, remaining = event:ticks() - g_clock.millis() })
    end), delay)
    local after = g_clock.millis()
    check(event:delay() == delay, "delay of " .. name)
    -- The main thread may update the frame clock meanwhile: the due time lies between the reads.
    check(event:ticks() >= before + delay and event:ticks() <= after + delay,
          "due time of " .. name .. ": " .. event:ticks() .. " outside " .. (before + delay) .. ".." .. (after + delay))
    check(not event:isExecuted(), name .. " not run yet")
    table.insert(created, { name = name, ticks = event:ticks(), index = index })
  end
  -- Due after every event above, so the dispatcher runs it after them however late it polls.
  g_dispatcher.scheduleEvent(oneDone, 301)

  canceled = g_dispatcher.scheduleEventEx("area-canceled", function() table.insert(scheduled, { name = "canceled", remaining = 0 }) end, 50)
  canceled:cancel()
  -- A global: the dispatcher holds its functions weakly.
  function cycleTick()
    cycles = cycles + 1
    if cycles == 4 then
      cycle:cancel()
      -- Due after a fifth run would have been: a cancelled cycle that ran on shows by then.
      g_dispatcher.scheduleEvent(oneDone, 2 * 30)
    end
  end
  cycle = g_dispatcher.cycleEvent(cycleTick, 30)
end))
