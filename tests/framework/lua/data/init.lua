initLoaded = (initLoaded or 0) + 1
