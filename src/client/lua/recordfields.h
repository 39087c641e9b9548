#pragma once

// The Lua form of a plain record, declared once next to the record: the key of each member and
// when that key is part of the table. Light on purpose: records declare their keys in their own
// headers, and only the .cpp files that push them include luarecord.h with the conversions.
//
//   template<>
//   struct RecordFields<ForgeGrade>
//   {
//       static constexpr auto fields = std::tuple{ record::field("tier", &ForgeGrade::tier),
//           record::field("exaltedCores", &ForgeGrade::exaltedCores) };
//   };

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "client/gamefeature.h"

namespace record {

// When a key is part of the table; the default is always.
struct When
{
    // Pushed from this client version on (0: any version).
    uint16_t fromClientVersion{ 0 };
    // Pushed only with this game feature on.
    std::optional<GameFeature> feature{};
};

template<typename R, typename M>
struct Field
{
    std::string_view key;
    M R::*member;
    When when;
};

template<typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member, When when = {})
{
    return { key, member, when };
}

}

// Specialised for every record that reaches Lua: a static constexpr tuple `fields` of
// record::field entries, in the order the table's keys are written.
template<typename R>
struct RecordFields;
