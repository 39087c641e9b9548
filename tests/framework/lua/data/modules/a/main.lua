local result = dofile('lib')
return result
