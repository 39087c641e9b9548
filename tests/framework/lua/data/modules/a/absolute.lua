local result = dofile('/modules/b/lib.lua')
return result
