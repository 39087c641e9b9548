#include "framework/net/boundedjson.h"

#include <nlohmann/json.hpp>

namespace boundedjson {

nlohmann::json parse(std::string_view text, int maxDepth)
{
    // The callback sees each array and object open with the number of containers around it,
    // before anything inside it is read.
    const auto guard = [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::array_start || event == nlohmann::json::parse_event_t::object_start;
        if (opens && depth >= maxDepth)
            throw TooDeepError("JSON nested deeper than {} levels", maxDepth);
        return true;
    };
    return nlohmann::json::parse(text, guard);
}

}
