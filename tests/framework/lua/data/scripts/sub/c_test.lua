ran = ran or {}
table.insert(ran, 'sub/c_test')
