-- A small JSON reader for the login replies: objects, arrays, strings (with \uXXXX below 0x80
-- kept, others as '?'), numbers, true, false and null (read as nil), nested at most MAX_DEPTH
-- levels. Text that is no JSON raises an error whose message begins with "invalid JSON: ".
Json = Json or {}

-- As deep as the login's own reader of the reply goes; each level takes room on Lua's stack,
-- which a reply nested far deeper would use up.
local MAX_DEPTH = 128

local function fail(what, i)
  error("invalid JSON: " .. what .. (i and " at " .. i or ""), 0)
end

local function skip(text, i)
  return text:find("[^ \t\r\n]", i) or #text + 1
end

local readValue

local function readString(text, i)
  local out, j = {}, i + 1
  while true do
    local c = text:sub(j, j)
    if c == "" then
      fail("unterminated string", i)
    elseif c == '"' then
      return table.concat(out), j + 1
    elseif c == "\\" then
      local e = text:sub(j + 1, j + 1)
      local simple = { ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }
      if simple[e] then
        out[#out + 1] = simple[e]
        j = j + 2
      elseif e == "u" then
        local code = tonumber(text:sub(j + 2, j + 5), 16) or fail("bad escape", j)
        out[#out + 1] = code < 0x80 and string.char(code) or "?"
        j = j + 6
      else
        fail("bad escape", j)
      end
    else
      out[#out + 1] = c
      j = j + 1
    end
  end
end

-- depth: the arrays and objects around the value.
function readValue(text, i, depth)
  i = skip(text, i)
  local c = text:sub(i, i)
  if (c == "{" or c == "[") and depth >= MAX_DEPTH then
    fail("nested deeper than " .. MAX_DEPTH .. " levels", i)
  end
  if c == "{" then
    local object = {}
    i = skip(text, i + 1)
    if text:sub(i, i) == "}" then
      return object, i + 1
    end
    while true do
      if text:sub(i, i) ~= '"' then
        fail("expected a key", i)
      end
      local key
      key, i = readString(text, i)
      i = skip(text, i)
      if text:sub(i, i) ~= ":" then
        fail("expected ':'", i)
      end
      object[key], i = readValue(text, i + 1, depth + 1)
      i = skip(text, i)
      local sep = text:sub(i, i)
      if sep == "}" then
        return object, i + 1
      elseif sep ~= "," then
        fail("expected ',' or '}'", i)
      end
      i = skip(text, i + 1)
    end
  elseif c == "[" then
    local array = {}
    i = skip(text, i + 1)
    if text:sub(i, i) == "]" then
      return array, i + 1
    end
    while true do
      array[#array + 1], i = readValue(text, i, depth + 1)
      i = skip(text, i)
      local sep = text:sub(i, i)
      if sep == "]" then
        return array, i + 1
      elseif sep ~= "," then
        fail("expected ',' or ']'", i)
      end
      i = i + 1
    end
  elseif c == '"' then
    return readString(text, i)
  elseif text:sub(i, i + 3) == "true" then
    return true, i + 4
  elseif text:sub(i, i + 4) == "false" then
    return false, i + 5
  elseif text:sub(i, i + 3) == "null" then
    return nil, i + 4
  end
  local number = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", i)
  if not number or number == "" then
    fail("unexpected '" .. c .. "'", i)
  end
  return tonumber(number), i + #number
end

function Json.decode(text)
  local value, i = readValue(text, 1, 0)
  if skip(text, i) <= #text then
    fail("text after the value", skip(text, i))
  end
  return value
end
