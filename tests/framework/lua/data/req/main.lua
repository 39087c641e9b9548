local helper = require('helper')
return helper
