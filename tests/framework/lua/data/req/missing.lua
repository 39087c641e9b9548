local missing = require('nosuchmodule_xyz')
return missing
