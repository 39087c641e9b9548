#pragma once

#include <string>
#include <string_view>

#include "luafixture.h"

// A Lua state with the helper `show(...)`, which describes any values as one text: tables with
// their keys sorted ("{height=-1,width=-1}"), several values separated by blanks, no values as "".
class BinderFixture : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        run(R"lua(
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
        )lua");
    }

    // `show` applied to the results of a Lua expression list.
    std::string shown(std::string_view expressions)
    {
        run("shown_ = show(" + std::string(expressions) + ")");
        return global("shown_");
    }
};
