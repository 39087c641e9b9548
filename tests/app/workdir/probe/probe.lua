probeModuleValue = 42
