/*
 * Converts between text and values along two paths. Int and double texts are first filtered by
 * character, then parsed by std::from_chars; uint32_t and the geometric and color types go through
 * a string stream in the classic locale, so the global locale changes nothing. Every conversion
 * from text reports failure by returning false.
 */
#include "framework/core/cast.h"

#include <algorithm>
#include <charconv>
#include <locale>
#include <sstream>

#include "framework/core/stringutils.h"

namespace stdext {

namespace {

// An empty text passes, so callers deal with it themselves.
bool onlyCharacters(std::string_view text, std::string_view allowed)
{
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// A "-" may only stand first.
bool minusOnlyFirst(std::string_view text)
{
    // Finding the last "-" is enough: if it stands at 0 there is no other, while "--5" gives 1 and
    // fails.
    const auto minus = text.rfind('-');
    return minus == std::string_view::npos || minus == 0;
}

// The stream must neither fail nor keep unread characters.
template<typename T>
bool castFromStream(std::string_view text, T& out)
{
    // On failure out may already be changed: "12x" read as uint32_t stores 12 and then returns
    // false.
    std::istringstream in{ std::string(text) };
    in.imbue(std::locale::classic());
    in >> out;
    if (in.fail())
        return false;
    // An extraction that stopped right after the last character has not yet met the end, so peek
    // looks once more. For "12 " it finds the blank and the cast fails.
    return in.eof() || in.peek() == std::istringstream::traits_type::eof();
}

template<typename T>
std::string castToStream(const T& value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace

bool cast(std::string_view in, bool& out)
{
    if (in == "true") {
        out = true;
        return true;
    }
    if (in == "false") {
        out = false;
        return true;
    }
    return false;
}

bool cast(std::string_view in, int& out)
{
    if (!onlyCharacters(in, "-0123456789") || !minusOnlyFirst(in))
        return false;
    // Handled before parsing, because from_chars reports both texts as invalid.
    if (in.empty() || in == "-") {
        out = 0;
        return true;
    }
    int value = 0;
    // The result goes to a local first, so out keeps its old value on failure, as with
    // "2147483648", which is out of range.
    const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), value);
    if (error != std::errc() || end != in.data() + in.size())
        return false;
    out = value;
    return true;
}

bool cast(std::string_view in, double& out)
{
    if (!onlyCharacters(in, "-0123456789.") || !minusOnlyFirst(in))
        return false;
    const auto point = in.find('.');
    if (point != std::string_view::npos) {
        // Needed since from_chars itself would take "5." and ".5". The test goes by position, so
        // "-.5" passes with its point at 1 and gives -0.5.
        if (point == 0 || point == in.size() - 1 || in.find('.', point + 1) != std::string_view::npos)
            return false;
    }
    if (in.empty() || in == "-") {
        out = 0;
        return true;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), value);
    if (error != std::errc() || end != in.data() + in.size())
        return false;
    out = value;
    return true;
}

bool cast(std::string_view in, uint32_t& out)
{
    // Stream extraction would wrap "-1" around to 4294967295.
    const auto first = std::find_if_not(in.begin(), in.end(), isWhiteSpace);
    // Blanks were skipped because the extraction skips them too; otherwise " -1" would get
    // through. An empty text fails in the stream, where the int form gives 0.
    if (first != in.end() && *first == '-')
        return false;
    return castFromStream(in, out);
}

bool cast(std::string_view in, std::string& out)
{
    out = in;
    return true;
}

bool cast(std::string_view in, Color& out) { return castFromStream(in, out); }
bool cast(std::string_view in, TRect<int>& out) { return castFromStream(in, out); }
bool cast(std::string_view in, TSize<int>& out) { return parseIntPair(in, out); }
bool cast(std::string_view in, TPoint<int>& out) { return castFromStream(in, out); }
bool cast(std::string_view in, TPoint<float>& out) { return castFromStream(in, out); }

bool parseIntPair(std::string_view in, TSize<int>& out) { return castFromStream(in, out); }

bool cast(const Color& in, std::string& out)
{
    out = castToStream(in);
    return true;
}

bool cast(const TRect<int>& in, std::string& out)
{
    out = castToStream(in);
    return true;
}

bool cast(const TSize<int>& in, std::string& out)
{
    out = castToStream(in);
    return true;
}

bool cast(const TPoint<int>& in, std::string& out)
{
    out = castToStream(in);
    return true;
}

namespace detail {
std::string uint16ToString(uint16_t value) { return castToStream(value); }
}

} // namespace stdext
