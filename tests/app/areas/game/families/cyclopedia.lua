-- What the game area asks the test world for, and the g_game events each answer fires:
-- { command = "!word", events = { "onEvent", ... }, from = version, below = version }
-- (from and below are optional: the versions that have the messages).
return {
  { command = "!inspect", events = { "onParseItemDetail", "onParseCharacterInspection", "onInspectionState" }, from = 1200 },
  { command = "!cyclopedia", events = { "onParseCyclopediaCharacterGeneralStats", "onParseCyclopediaCharacterCombatStats",
    "onCyclopediaCharacterRecentDeaths", "onCyclopediaCharacterRecentKills", "onUpdateCyclopediaCharacterItemSummary",
    "onParseCyclopediaCharacterAppearances", "onParseCyclopediaStoreSummary", "onParseCyclopediaCharacterInspection",
    "onParseCyclopediaCharacterBadges", "onCyclopediaCharacterOffenceStats", "onCyclopediaCharacterDefenceStats",
    "onCyclopediaCharacterMiscStats" }, from = 1200 },
}
