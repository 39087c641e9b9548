#pragma once

#include <string>
#include <string_view>

#include "luafixture.h"
#include "support/luashow.h"

// A Lua state with the helper `show(...)`, which describes any values as one text: tables with
// their keys sorted ("{height=-1,width=-1}"), several values separated by blanks, no values as "".
class BinderFixture : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        run(LUA_SHOW_FUNCTION);
    }

    // `show` applied to the results of a Lua expression list.
    std::string shown(std::string_view expressions)
    {
        run("shown_ = show(" + std::string(expressions) + ")");
        return global("shown_");
    }
};
