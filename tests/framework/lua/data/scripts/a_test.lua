ran = ran or {}
table.insert(ran, 'a_test')
