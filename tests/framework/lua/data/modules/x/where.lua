local path = currentSourcePath()
return path
