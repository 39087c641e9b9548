#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "framework/lua/luabinder.h"

namespace luaapi {

namespace detail {
template<class C, typename F, typename Lambda, typename R, typename... A>
auto onObject(F function, R (Lambda::*)(C&, A...) const)
{
    return [function](const std::shared_ptr<C>& object, A... args) -> R {
        if (!object) {
            luabinder::detail::warnNilObject();
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return function(*object, std::forward<A>(args)...);
    };
}
}

// The accessors that exist only for scripts are lambdas over an object reference; wrapped here
// they follow the nil-receiver rule of bound members (the warning and a default result).
template<class C, typename F>
auto onObject(F function)
{
    return detail::onObject<C>(function, &F::operator());
}

}
