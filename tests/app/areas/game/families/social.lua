-- What the game area asks the test world for, and the g_game events each answer fires:
-- { command = "!word", events = { "onEvent", ... }, from = version, below = version }
-- (from and below are optional: the versions that have the messages).
return {
  { command = "!vip", events = { "onAddVip" } },
  { command = "!write", events = { "onEditText", "onEditList", "onModalDialog" } },
  { command = "!outfit", events = { "onOpenOutfitWindow" } },
  -- The unjustified points fire only with their game feature, which neither version turns on.
  { command = "!pvp", events = { "onOpenPvpSituationsChange" } },
  { command = "!exiva", events = { "onReceiveExivaOptions" }, from = 1200 },
  { command = "!trackers", events = { "onParseCyclopediaTracker", "onSupplyTracker", "onLootStats", "onQuestTracker",
    "onUpdateQuestTracker", "onKillTracker" }, from = 1200 },
}
