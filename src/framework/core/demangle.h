#pragma once

#include <string>
#include <typeinfo>

namespace stdext {

// Readable form of a compiler-decorated type or symbol name; a name that is not decorated is
// copied unchanged. The result lives in one static buffer (at most 1023 characters) that the
// next call overwrites: copy it before calling again. Logic (Lua) thread only.
const char* demangleName(const char* name) noexcept;

// The name of T shown in conversion errors: the compiler's own name of the type. Specialise
// this for a type that needs a fixed display name.
template<typename T>
struct TypeDisplayName
{
    static std::string get() { return demangleName(typeid(T).name()); }
};

// Uses the buffer of demangleName: logic (Lua) thread only.
template<typename T>
std::string typeDisplayName()
{
    return TypeDisplayName<T>::get();
}

} // namespace stdext
