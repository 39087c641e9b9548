/*
 * Turns the text a ZTML node holds into typed values and back. value<T>() converts the node's own
 * text and reports a failed conversion as a ZTMLException that names the text and the type.
 * valueAt<T>() finds a child by tag and hands over to the child's value(), and write<T>() stores a
 * value as text.
 */
#include <stdexcept>

#include "framework/core/cast.h"
#include "framework/core/color.h"
#include "framework/core/demangle.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Overload resolution prefers this plain function to the template for float: the text is parsed as
// a double, then narrowed. `out` keeps its old value when parsing fails.
bool convert(const std::string& raw, float& out)
{
    double value = 0;
    if (!stdext::cast(raw, value))
        return false;
    out = static_cast<float>(value);
    return true;
}

template<typename T>
bool convert(const std::string& raw, T& out)
{
    return stdext::cast(raw, out);
}

}

template<typename T>
T ZTMLNode::value() const
{
    T result{};
    bool converted = false;
    try {
        converted = convert(m_value, result);
    } catch (const stdext::exception&) {
        // The colour reader throws on bad digits: one more value that does not convert.
        converted = false;
    } catch (const std::logic_error&) {
        converted = false;
    }
    if (!converted)
        throw ZTMLException(*this, stdext::format("failed to cast node value '{}' to type '{}'", m_value, stdext::typeDisplayName<T>()));
    return result;
}

// The template bodies live in this source file, so a type used elsewhere needs its line here to
// link.
template int ZTMLNode::value<int>() const;
template bool ZTMLNode::value<bool>() const;
template double ZTMLNode::value<double>() const;
template float ZTMLNode::value<float>() const;
template TSize<int> ZTMLNode::value<TSize<int>>() const;
template TPoint<int> ZTMLNode::value<TPoint<int>>() const;
template TPoint<float> ZTMLNode::value<TPoint<float>>() const;
template TRect<int> ZTMLNode::value<TRect<int>>() const;
template Color ZTMLNode::value<Color>() const;

// Only a missing child gives `def`; one that is there but does not convert throws.
template<typename T>
T ZTMLNode::valueAt(std::string_view tag, const T& def) const
{
    const ZTMLNodePtr child = get(tag);
    if (!child)
        return def;
    if constexpr (std::is_same_v<T, std::string>)
        return child->value();
    else
        return child->value<T>();
}

template std::string ZTMLNode::valueAt<std::string>(std::string_view, const std::string&) const;
template bool ZTMLNode::valueAt<bool>(std::string_view, const bool&) const;
template int ZTMLNode::valueAt<int>(std::string_view, const int&) const;

template<typename T>
void ZTMLNode::write(const T& value)
{
    m_value = stdext::cast<std::string>(value);
}

template void ZTMLNode::write<std::string>(const std::string&);
