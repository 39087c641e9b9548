-- What the sample client speaks to a game world of each supported version: the game features it
-- turns on (what public servers of that version write and read; the test world writes the same
-- forms from its own table), whether the account logs in over HTTP, and the game data it loads.
-- Shared by the login and game modules.
GameSetup = GameSetup or {}

-- The features each version needs to speak what public servers of that version send ("things"
-- names the thing-type and sprite files, "assets" the protobuf asset folder; both hold the test
-- world's things under the same ids). 1098 logs in through the login service, 1310 and 1513 over HTTP.
GameSetup.versions = {
  [1098] = {
    features = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 22, 24, 29, 32, 35, 36, 40, 41, 42, 43, 44, 45,
                 46, 47, 48, 49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 69, 70, 73, 76, 78, 79, 98, 109,
                 124 },
    httpLogin = false,
    things = "/worldthings/things",
  },
  [1310] = {
    features = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 20, 22, 24, 28, 29, 32, 35, 36, 39, 40, 41, 42, 43, 44, 45, 46,
                 47, 49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 67, 69, 70, 73, 76, 78, 79, 82, 83, 84, 85,
                 86, 87, 88, 91, 92, 94, 95, 96, 109, 123, 124, 126 },
    httpLogin = true,
    assets = "/worldassets/",
  },
  -- 101, 102, 103 and 118 are also what a 15.13 server turns on with its features message.
  [1513] = {
    features = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 20, 22, 24, 28, 29, 32, 35, 36, 39, 40, 41, 42, 43, 44, 45, 46,
                 47, 49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 67, 69, 70, 73, 74, 78, 79, 82, 85, 86, 87,
                 88, 89, 91, 93, 94, 95, 96, 97, 101, 102, 103, 105, 106, 108, 110, 111, 112, 113, 118, 119, 123, 124,
                 127, 130, 131 },
    httpLogin = true,
    assets = "/worldassets/",
  },
}

-- The public half of the test world's RSA key. Another server needs its own modulus: set it as
-- "rsa-modulus" (decimal) in the settings.
GameSetup.testWorldModulus = "1528623828820231667399811006588679284806924719426513527887828489388347802097660501226447345362837749"
  .. "6125361409948638597689476747735395909263763452926774075412251938170733802664156739116408242763359759"
  .. "1511482962580389676402610530549227226661467285202293445234121164601464779916564325392214789143213403"
  .. "453733009"
GameSetup.rsaExponent = "65537"

-- A value of the player's settings (the user folder's settings.ztml); nil when unset or unreadable.
function GameSetup.setting(key)
  local ok, settings = pcall(g_configs.getSettings)
  if ok and settings then
    local found, value = pcall(settings.getValue, settings, key)
    if found and value and value ~= "" then
      return value
    end
  end
  return nil
end

-- Stores a value in the player's settings, which the application writes at exit.
function GameSetup.remember(key, value)
  local ok, settings = pcall(g_configs.getSettings)
  if ok and settings then
    settings:setValue(key, value)
  end
end

-- The versions offered, as text: "1098, 1310 or 1513".
function GameSetup.versionList()
  local numbers = {}
  for version in pairs(GameSetup.versions) do
    numbers[#numbers + 1] = version
  end
  table.sort(numbers)
  return table.concat(numbers, ", ", 1, #numbers - 1) .. " or " .. numbers[#numbers], numbers[#numbers]
end

-- Sets versions, features, the RSA key and the game data for a login; nil on success, else the reason.
function GameSetup.apply(version)
  local entry = GameSetup.versions[version]
  local list, last = GameSetup.versionList()
  if not entry then
    return "Version " .. tostring(version) .. " is not supported (" .. list .. ")"
  end
  if g_game.isOnline() then
    return "Already online"
  end
  if g_game.isLogging() then
    return "Already logging in"
  end
  g_gameConfig.setLastSupportedVersion(last)
  g_game.setClientVersion(version)
  g_game.setProtocolVersion(version)
  -- Exactly the version's list: a feature that a server turned on (0x43) ends with its session.
  -- Numbers past the last feature are refused, which ends the loop; a feature number is a byte.
  local feature = 0
  while feature < 256 and pcall(g_game.disableFeature, feature) do
    feature = feature + 1
  end
  for _, feature in ipairs(entry.features) do
    g_game.enableFeature(feature)
  end
  g_crypt.rsaSetPublicKey(GameSetup.setting("rsa-modulus") or GameSetup.testWorldModulus, GameSetup.rsaExponent)
  if entry.assets then
    -- The catalogue registers the sprite sheets; sprites come from them from then on.
    if not g_things.loadAppearances(entry.assets) then
      return "The game data in " .. entry.assets .. " could not be loaded"
    end
  elseif not g_things.loadDat(entry.things) or not g_sprites.loadSpr(entry.things) then
    return "The game data in " .. entry.things .. " could not be loaded"
  end
  return nil
end

-- The session functions that logging in needs; the client may be built without them yet.
function GameSetup.missingSession()
  for _, name in ipairs({ "loginWorld", "walk", "talk", "getLocalPlayer", "isOnline", "isLogging", "setClientVersion" }) do
    if type(g_game[name]) ~= "function" then
      return name
    end
  end
  return nil
end

-- g_game events hold one function each: this chains a handler behind the ones already set.
function GameSetup.on(event, handler)
  local previous = g_game[event]
  g_game[event] = function(...)
    if previous then
      previous(...)
    end
    return handler(...)
  end
end
