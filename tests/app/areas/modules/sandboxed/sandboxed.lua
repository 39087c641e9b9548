sandboxValue = 7
table.insert(loadOrder, "sandboxed")
