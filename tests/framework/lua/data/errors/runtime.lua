error('runtime boom')
