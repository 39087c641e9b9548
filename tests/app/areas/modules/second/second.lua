table.insert(loadOrder, "second")
