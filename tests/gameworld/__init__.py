"""A small game world of ours: login service, HTTP JSON login and game server for client versions 1098, 1310 and 1513."""
