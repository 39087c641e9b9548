local label

-- The sample's game data is written for client version 860.
local function loadThings()
  g_gameConfig.setLastSupportedVersion(860)
  g_game.setClientVersion(860)
  if not g_things.loadDat("/things/things") then
    return "Game data: the thing types could not be loaded"
  end
  if not g_sprites.loadSpr("/things/things") then
    return "Game data: the sprites could not be loaded"
  end
  local counts = {}
  for category, name in ipairs({ "item", "creature", "effect", "missile" }) do
    -- Index 0 (and items below 100) hold the null type.
    local types = g_things.getThingTypes(category - 1)
    local defined = 0
    for _, thingType in ipairs(types) do
      if thingType:getCategory() == category - 1 then
        defined = defined + 1
      end
    end
    counts[#counts + 1] = defined .. " " .. name .. " types"
  end
  local torch = g_things.getThingType(115, 0)
  return string.format("Game data (client %d): %s, %d sprites; a torch gives light %d",
    g_game.getClientVersion(), table.concat(counts, ", "), g_sprites.getSpritesCount(), torch:getLight().intensity)
end

function init()
  -- The text is drawn with DejaVu from the system's fonts (Debian's fonts-dejavu-core).
  g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true)
  local text = loadThings()
  g_logger.info(text)
  label = g_ui.displayUI("/gamedata/gamedata.ztui")
  if label then
    label:setText(text)
  end
end

function terminate()
  if label then
    label:destroy()
    label = nil
  end
end
