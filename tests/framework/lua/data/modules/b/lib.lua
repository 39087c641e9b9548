return 'lib of b'
