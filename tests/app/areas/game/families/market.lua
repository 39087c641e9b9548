-- What the game area asks the test world for, and the g_game events each answer fires:
-- { command = "!word", events = { "onEvent", ... }, from = version, below = version }
-- (from and below are optional: the versions that have the messages).
return {
  { command = "!market", events = { "onMarketEnter", "onMarketDetail", "onMarketReadOffer", "onMarketBrowse" } },
  { command = "!trade", events = { "onOpenNpcTrade", "onPlayerGoods", "onOwnTrade", "onCounterTrade", "onCloseTrade", "onCloseNpcTrade" },
    below = 1281 },
  { command = "!trade", events = { "onOpenNpcTrade", "onPlayerGoods", "onOwnTrade", "onCounterTrade", "onCloseTrade", "onCloseNpcTrade",
    "updateInventoryItems" }, from = 1281 },
}
