counter = (counter or 0) + 1
return counter
