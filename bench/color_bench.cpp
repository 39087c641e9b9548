/*
 * Times stdext::cast from text to Color, taking the next of twelve fixed texts in each iteration
 * and wrapping at the end, so the result is an average over hex, named and functional notations.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "framework/core/cast.h"
#include "framework/core/color.h"

namespace {

// A mix of the forms that styles and scripts write.
constexpr std::array<std::string_view, 12> COLOR_TEXTS{
    "#ff8800",
    "#f80c",
    "#12345678",
    "white",
    "darkGray",
    "RebeccaPurple",
    "lightgoldenrodyellow",
    "transparent",
    "rgb(255, 0, 0)",
    "rgba(0,0,0,0.5)",
    "hsl(120,100%,25%)",
    "hsla(240, 100%, 50%, 50%)",
};

void BM_ColorFromText(benchmark::State& state)
{
    size_t index = 0;
    for (auto _ : state) {
        Color color;
        // Both the flag and the colour are kept observable, so the conversion cannot be optimised
        // away.
        const bool ok = stdext::cast(COLOR_TEXTS[index], color);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(color);
        index = (index + 1) % COLOR_TEXTS.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColorFromText);

} // namespace
