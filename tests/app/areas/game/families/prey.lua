-- What the game area asks the test world for, and the g_game events each answer fires:
-- { command = "!word", events = { "onEvent", ... }, from = version, below = version }
-- (from and below are optional: the versions that have the messages).
local events = { "onPreyLocked", "onPreyInactive", "onPreyActive", "onPreySelection", "onPreySelectionChangeMonster",
  "onPreyListSelection", "onPreyWildcardSelection", "onPreyTimeLeft", "onPreyRerollPrice" }
-- From 15.13 the free rerolls are a counter that fires nothing.
local withRerolls = { "onPreyFreeRerolls" }
for _, event in ipairs(events) do
  withRerolls[#withRerolls + 1] = event
end
return {
  { command = "!prey", events = withRerolls, below = 1513 },
  { command = "!prey", events = events, from = 1513 },
}
