#pragma once

// The binder: every typed native callable that scripts can call becomes a LuaNativeFunction
// through one call step (CallStep), instantiated once per signature:
//   1. the stack is brought to the arity (surplus values dropped from the top, missing ones nil),
//   2. the arguments are read into a tuple of their decayed types, the last one first (a value
//      that does not convert throws LuaBadValueCastException), then leave the stack,
//   3. the target is called with the tuple's elements in declaration order,
//   4. the result is pushed (nothing for void, one value per element for a tuple).
// The targets are small callables held directly inside the call step: a member of a class (the
// object comes first and a nil object skips the call), a member of one service object, a plain
// function, or a functor. Conversions stay out of line in luavaluecasts; the per-signature code
// is only the sequence of reads, the call and the push.
//
// Lua thread only (calls); registration runs on the main thread at start-up.

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/lua/luainterface.h"

namespace luabinder {

template<typename T>
using Decay = std::remove_cvref_t<T>;

namespace detail {

// Leaves exactly `count` values on the stack of the running call.
void adjustArity(LuaInterface* lua, int count);
// The nil-object rule's warning.
void warnNilObject();
[[noreturn]] void throwEmptyCallable();

// The result a member returns when its object is missing: the value-initialised result, and
// for a reference result a reference to one default object kept for the whole run.
template<typename R>
R defaultResult()
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_reference_v<R>) {
        static const Decay<R> fallback{};
        return fallback;
    } else {
        return R();
    }
}

// Reads argument i from stack index i + 1, the last one first; the values stay on the stack.
template<typename Tuple, std::size_t... I>
void readArguments(LuaInterface* lua, Tuple& arguments, std::index_sequence<I...>)
{
    constexpr std::size_t count = sizeof...(I);
    ((std::get<count - 1 - I>(arguments) = lua->readValueAt<std::tuple_element_t<count - 1 - I, Tuple>>(static_cast<int>(count - I))), ...);
}

// Result and parameter types of a member function pointer, whatever its qualifiers.
template<typename Member>
struct MemberTraits;
template<typename R, typename C, typename... Args>
struct MemberTraits<R (C::*)(Args...)>
{
    using Result = R;
    using Class = C;
    using Arguments = std::tuple<Decay<Args>...>;
};
template<typename R, typename C, typename... Args>
struct MemberTraits<R (C::*)(Args...) const> : MemberTraits<R (C::*)(Args...)>
{ };
template<typename R, typename C, typename... Args>
struct MemberTraits<R (C::*)(Args...) noexcept> : MemberTraits<R (C::*)(Args...)>
{ };
template<typename R, typename C, typename... Args>
struct MemberTraits<R (C::*)(Args...) const noexcept> : MemberTraits<R (C::*)(Args...)>
{ };

// Result and parameter types of a plain function pointer.
template<typename Function>
struct FunctionTraits;
template<typename R, typename... Args>
struct FunctionTraits<R (*)(Args...)>
{
    using Result = R;
    using Arguments = std::tuple<Decay<Args>...>;
};
template<typename R, typename... Args>
struct FunctionTraits<R (*)(Args...) noexcept> : FunctionTraits<R (*)(Args...)>
{ };

template<typename Tuple, typename C>
struct PrependObject;
template<typename... A, typename C>
struct PrependObject<std::tuple<A...>, C>
{
    using Type = std::tuple<std::shared_ptr<C>, A...>;
};

template<typename F>
concept Functor = std::is_class_v<F> && requires
{
    &F::operator();
};

// A functor whose one call operator already has the native signature int(LuaInterface*).
template<typename F>
concept NativeFunctor = Functor<F> && std::same_as < typename MemberTraits<decltype(&F::operator())>::Result,
int > &&std::same_as<typename MemberTraits<decltype(&F::operator())>::Arguments, std::tuple<LuaInterface*>>;

} // namespace detail

// The call step of one signature, holding its target.
template<typename R, typename F, typename Tuple>
class CallStep;

template<typename R, typename F, typename... A>
class CallStep<R, F, std::tuple<A...>>
{
public:
    explicit CallStep(const F& target) :
        m_target(target) { }

    int operator()(LuaInterface* lua) const { return call(lua, std::index_sequence_for<A...>{}); }

private:
    template<std::size_t... I>
    int call(LuaInterface* lua, std::index_sequence<I...> indexes) const
    {
        detail::adjustArity(lua, static_cast<int>(sizeof...(A)));
        // The tuple keeps objects alive and texts valid until the target returns, so the values
        // leave the stack once all of them are read.
        std::tuple<A...> arguments;
        if constexpr (sizeof...(A) > 0) {
            detail::readArguments(lua, arguments, indexes);
            lua->clearStack();
        }
        if constexpr (std::is_void_v<R>) {
            m_target(std::get<I>(arguments)...);
            return 0;
        } else {
            // A reference result is pushed from the reference; a value lives until the push is done.
            const R& result = m_target(std::get<I>(arguments)...);
            return luavalue_push(result);
        }
    }

    F m_target;
};

// A member of a scriptable class; called with the object first. A null object skips the call.
template<typename Member>
class MemberFunction
{
public:
    using Traits = detail::MemberTraits<Member>;
    using Result = typename Traits::Result;
    using Class = typename Traits::Class;

    explicit MemberFunction(Member member) :
        m_member(member) { }

    template<typename... T>
    Result operator()(const std::shared_ptr<Class>& object, T&&... args) const
    {
        if (!object) {
            detail::warnNilObject();
            return detail::defaultResult<Result>();
        }
        if (!m_member)
            detail::throwEmptyCallable();
        return (object.get()->*m_member)(std::forward<T>(args)...);
    }

private:
    Member m_member;
};

// A member of one service object of static lifetime.
template<typename Member, typename Instance>
class SingletonFunction
{
public:
    using Result = typename detail::MemberTraits<Member>::Result;

    SingletonFunction(Member member, Instance* instance) :
        m_member(member), m_instance(instance) { }

    template<typename... T>
    Result operator()(T&&... args) const
    {
        if (!m_member)
            detail::throwEmptyCallable();
        return (m_instance->*m_member)(std::forward<T>(args)...);
    }

private:
    Member m_member;
    Instance* m_instance;
};

// A plain function; a null pointer is an empty callable.
template<typename Function>
class FunctionPointer
{
public:
    using Result = typename detail::FunctionTraits<Function>::Result;

    explicit FunctionPointer(Function function) :
        m_function(function) { }

    template<typename... T>
    Result operator()(T&&... args) const
    {
        if (!m_function)
            detail::throwEmptyCallable();
        return m_function(std::forward<T>(args)...);
    }

private:
    Function m_function;
};

// The call step over a callable F with result R and the argument tuple Tuple.
template<typename R, typename F, typename Tuple>
LuaNativeFunction bind_fun_specializer(const F& callable)
{
    return CallStep<Decay<R>, F, Tuple>(callable);
}

template<typename Member>
requires std::is_member_function_pointer_v<Member>
    MemberFunction<Member> make_mem_func(Member member)
{
    return MemberFunction<Member>(member);
}

template<typename Member, typename Instance>
requires std::is_member_function_pointer_v<Member>
    SingletonFunction<Member, Instance> make_mem_func_singleton(Member member, Instance* instance)
{
    static_assert(std::is_base_of_v<typename detail::MemberTraits<Member>::Class, Instance>,
        "the instance must be of the member's class");
    return SingletonFunction<Member, Instance>(member, instance);
}

// A class method: arity is the member's parameter count plus one for the object.
template<typename Member>
requires std::is_member_function_pointer_v<Member>
    LuaNativeFunction bind_fun(Member member)
{
    using Traits = detail::MemberTraits<Member>;
    using Tuple = typename detail::PrependObject<typename Traits::Arguments, typename Traits::Class>::Type;
    return bind_fun_specializer<typename Traits::Result, MemberFunction<Member>, Tuple>(make_mem_func(member));
}

// A singleton method: arity is the member's parameter count.
template<typename Member, typename Instance>
requires std::is_member_function_pointer_v<Member>
    LuaNativeFunction bind_fun(Member member, Instance* instance)
{
    using Traits = detail::MemberTraits<Member>;
    return bind_fun_specializer<typename Traits::Result, SingletonFunction<Member, Instance>, typename Traits::Arguments>(
        make_mem_func_singleton(member, instance));
}

// A plain function.
template<typename Function>
requires(std::is_pointer_v<Function>&& std::is_function_v<std::remove_pointer_t<Function>>)
    LuaNativeFunction bind_fun(Function function)
{
    using Traits = detail::FunctionTraits<Function>;
    return bind_fun_specializer<typename Traits::Result, FunctionPointer<Function>, typename Traits::Arguments>(
        FunctionPointer<Function>(function));
}

// A functor (lambda, std::function); one that already has the native signature is stored as it is.
template<typename F>
requires detail::Functor<F>
    LuaNativeFunction bind_fun(const F& functor)
{
    if constexpr (detail::NativeFunctor<F>) {
        return LuaNativeFunction(functor);
    } else {
        using Traits = detail::MemberTraits<decltype(&F::operator())>;
        return bind_fun_specializer<typename Traits::Result, F, typename Traits::Arguments>(functor);
    }
}

// A member that works on the stack itself: the object is read from stack index 1 and removed,
// the member sees every other argument and returns its result count. A missing object skips
// the call with the nil-object warning and no result.
template<class C>
LuaNativeFunction bind_mem_fun(int (C::*member)(LuaInterface*))
{
    return [member](LuaInterface* lua) -> int {
        std::shared_ptr<C> object;
        if (lua->stackSize() > 0) {
            object = lua->readValueAt<std::shared_ptr<C>>(1);
            lua->remove(1);
        }
        if (!object) {
            detail::warnNilObject();
            return 0;
        }
        return (object.get()->*member)(lua);
    };
}

} // namespace luabinder

template<class C, class Base>
void LuaInterface::declareClass()
{
    declareClass(className(typeid(C)), className(typeid(Base)));
}

template<class C, typename Member>
requires std::is_member_function_pointer_v<Member>
void LuaInterface::exposeClassMethod(std::string_view name, Member member)
{
    static_assert(std::is_base_of_v<typename luabinder::detail::MemberTraits<Member>::Class, C>,
        "a method must be a member of the class or of one of its bases");
    exposeClassMethod<C>(name, luabinder::bind_fun(member));
}

template<class C, typename F>
requires(!std::same_as<F, LuaNativeFunction>) void LuaInterface::exposeClassFunction(std::string_view name, const F& function)
{
    exposeClassFunction<C>(name, luabinder::bind_fun(function));
}

template<typename Member, typename Instance>
requires std::is_member_function_pointer_v<Member>
void LuaInterface::exposeSingletonMethod(std::string_view global, std::string_view name, Member member, Instance* instance)
{
    exposeSingletonMethod(global, name, luabinder::bind_fun(member, instance));
}

template<typename F>
requires(!std::same_as<F, LuaNativeFunction>) void LuaInterface::exposeSingletonMethod(std::string_view global, std::string_view name, const F& function)
{
    exposeSingletonMethod(global, name, luabinder::bind_fun(function));
}

template<typename F>
requires(!std::same_as<F, LuaNativeFunction>) void LuaInterface::exposeGlobalFunction(std::string_view name, const F& function)
{
    exposeGlobalFunction(name, luabinder::bind_fun(function));
}
