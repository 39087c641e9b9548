-- The account's character list as the two logins deliver it: the login service's reply message
-- and the HTTP login's JSON texts. Both give worlds by id ({name, host, port}) and characters as
-- {worldId, name}, with the session key; a reply that cannot be one raises an error whose
-- message begins with "invalid character list: " (or the message's own end-of-message error).
CharacterList = CharacterList or {}

-- Login service replies.
local SERVICE_ERROR, SERVICE_ERROR_OLD = 0x0B, 0x0A
local SERVICE_TOKEN_OK, SERVICE_TOKEN_WRONG = 0x0C, 0x0D
local SERVICE_MOTD, SERVICE_SESSION_KEY, SERVICE_CHARACTERS = 0x14, 0x28, 0x64
-- The first version whose login service error is 0x0B.
local SERVICE_ERROR_VERSION = 1076

local function fail(what)
  error("invalid character list: " .. what, 0)
end

-- One world of the character list: u8 id, name, host, u16 port, u8 preview flag.
local function readWorld(msg)
  local id = msg:getU8()
  local world = { name = msg:getString(), host = msg:getString(), port = msg:getU16() }
  msg:getU8()
  return id, world
end

-- The login service's reply: one message holding, in order, the token check (two-factor accounts
-- only), the message of the day, the session key and the character list; or an error. Gives
-- {worlds, characters, sessionKey, motd}, or {failure} with the reason to show.
function CharacterList.readServiceReply(msg, version)
  local sessionKey, motd
  while not msg:eof() do
    local opcode = msg:getU8()
    if opcode == SERVICE_ERROR or (opcode == SERVICE_ERROR_OLD and version < SERVICE_ERROR_VERSION) then
      return { failure = msg:getString() }
    elseif opcode == SERVICE_TOKEN_OK or opcode == SERVICE_TOKEN_WRONG then
      msg:getU8()
      if opcode == SERVICE_TOKEN_WRONG then
        return { failure = "The account asks for an authenticator token" }
      end
    elseif opcode == SERVICE_MOTD then
      -- "number\ntext": the text follows the message's number.
      local text = msg:getString()
      motd = text:match("^%d+\n(.*)$") or text
    elseif opcode == SERVICE_SESSION_KEY then
      sessionKey = msg:getString()
    elseif opcode == SERVICE_CHARACTERS then
      local worlds, characters = {}, {}
      for _ = 1, msg:getU8() do
        local id, world = readWorld(msg)
        worlds[id] = world
      end
      for _ = 1, msg:getU8() do
        characters[#characters + 1] = { worldId = msg:getU8(), name = msg:getString() }
      end
      msg:getU8() -- account status
      msg:getU8() -- premium
      msg:getU32() -- premium until
      if not sessionKey then
        return { failure = "The login service sent no session key" }
      end
      return { worlds = worlds, characters = characters, sessionKey = sessionKey, motd = motd }
    else
      return { failure = "The login service sent an unknown reply " .. opcode }
    end
  end
  return { failure = "The login service sent no character list" }
end

-- A JSON list, read; any other value is refused.
local function readList(text, what)
  local list = Json.decode(text)
  if type(list) ~= "table" then
    fail(what .. " are no list")
  end
  return list
end

-- The HTTP login's "session", "worlds" and "characters" texts: worlds, characters, session key.
-- Every world needs its id, name, address and port, every character its name: the window shows
-- them and enters the world with them.
function CharacterList.readJson(sessionJson, worldsJson, charactersJson)
  local session = Json.decode(sessionJson)
  if type(session) ~= "table" or type(session.sessionkey) ~= "string" then
    fail("no session key")
  end
  local worlds, characters = {}, {}
  for index, world in ipairs(readList(worldsJson, "the worlds")) do
    local entry = type(world) == "table" and {
      name = world.name,
      host = world.externaladdressprotected or world.externaladdressunprotected,
      port = world.externalportprotected or world.externalportunprotected,
    }
    if not entry or type(world.id) ~= "number" or type(entry.name) ~= "string" or type(entry.host) ~= "string"
        or type(entry.port) ~= "number" then
      fail("world " .. index .. " lacks its id, name, address or port")
    end
    worlds[world.id] = entry
  end
  for index, character in ipairs(readList(charactersJson, "the characters")) do
    if type(character) ~= "table" or type(character.name) ~= "string" then
      fail("character " .. index .. " lacks its name")
    end
    characters[#characters + 1] = { worldId = character.worldid, name = character.name }
  end
  return worlds, characters, session.sessionkey
end
