#include "framework/core/regexmatch.h"

#include <re2/re2.h>

namespace stdext {

std::vector<std::vector<std::string>> regexMatch(std::string_view text, std::string_view pattern)
{
    std::vector<std::vector<std::string>> rows;
    if (text.empty() || pattern.empty())
        return rows;

    RE2::Options options;
    // Bytes, as the scripts' strings are; a pattern error is an empty result, not a log line.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    const RE2 expression(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!expression.ok())
        return rows;

    const int groups = expression.NumberOfCapturingGroups();
    std::vector<re2::StringPiece> captures(static_cast<size_t>(groups) + 1);
    std::string_view remaining = text;
    while (rows.size() < MAX_REGEX_MATCHES) {
        const re2::StringPiece input(remaining.data(), remaining.size());
        if (!expression.Match(input, 0, input.size(), RE2::UNANCHORED, captures.data(), groups + 1))
            break;
        auto& row = rows.emplace_back();
        row.reserve(captures.size());
        for (const re2::StringPiece& capture : captures)
            row.emplace_back(capture.data() ? std::string(capture.data(), capture.size()) : std::string());
        // Anchors apply to the text after the match, as if it were a new text.
        remaining.remove_prefix(static_cast<size_t>(captures[0].data() + captures[0].size() - remaining.data()));
    }
    return rows;
}

} // namespace stdext
