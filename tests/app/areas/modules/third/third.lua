table.insert(loadOrder, "third")
