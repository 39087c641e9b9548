ran = ran or {}
table.insert(ran, 'sub/d')
