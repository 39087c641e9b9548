table.insert(loadOrder, "broken")
local = = 1
