return { name = 'helper' }
