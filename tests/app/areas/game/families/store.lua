-- What the game area asks the test world for, and the g_game events each answer fires:
-- { command = "!word", events = { "onEvent", ... }, from = version, below = version }
-- (from and below are optional: the versions that have the messages).
local always = { "onParseStoreGetCategories", "onParseStoreCreateProducts", "onParseStoreGetHistory", "onParseStoreGetCoin",
  "onParseStoreGetPurchaseStatus", "onParseStoreError", "onParseStoreOfferDescriptions" }
local withHome = { "onParseStoreCreateHome" }
for _, event in ipairs(always) do
  withHome[#withHome + 1] = event
end
return {
  { command = "!store", events = always, below = 1291 },
  { command = "!store", events = withHome, from = 1291 },
}
