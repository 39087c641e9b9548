#pragma once

// Defines the Lua function show(...): its arguments as one text, tables written out with their
// keys sorted, so that tests can compare what a script sees with an expected text.
inline constexpr const char* LUA_SHOW_FUNCTION = R"lua(
    local function showValue(v)
        if type(v) ~= 'table' then return tostring(v) end
        local keys = {}
        for k in pairs(v) do keys[#keys + 1] = k end
        table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
        local items = {}
        for _, k in ipairs(keys) do items[#items + 1] = tostring(k) .. '=' .. showValue(v[k]) end
        return '{' .. table.concat(items, ',') .. '}'
    end
    function show(...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = showValue((select(i, ...))) end
        return table.concat(parts, ' ')
    end
)lua";
