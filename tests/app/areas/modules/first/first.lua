table.insert(loadOrder, "first")
