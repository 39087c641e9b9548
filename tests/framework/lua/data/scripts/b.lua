ran = ran or {}
table.insert(ran, 'b')
