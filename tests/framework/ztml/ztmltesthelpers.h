#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/logger.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace ztmltest {

// A module descriptor that uses every line form: values, a variable, a list, a list item, a
// text block, a comment and a null.
inline constexpr const char* WORKED_EXAMPLE = "Module\n"
                                              "  name: chat\n"
                                              "  &base: /data\n"
                                              "  path: $base\n"
                                              "  dependencies: [ core, ui ]\n"
                                              "  - extra\n"
                                              "  @onLoad: |\n"
                                              "    print(1)\n"
                                              "    print(2)\n"
                                              "  // note\n"
                                              "  icon: ~\n";

inline ZTMLNodePtr node(std::string_view tag, std::string_view value = {}, bool unique = false, bool null = false)
{
    ZTMLNodePtr n = ZTMLNode::create(tag, unique);
    n->setValue(value);
    n->setNull(null);
    return n;
}

// The text of the ZTMLException that the call throws.
inline std::string exceptionText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ZTMLException& e) {
        return e.what();
    }
    return "<no ZTMLException>";
}

inline void dumpTo(std::string& out, const ZTMLNode& node, int depth, bool values)
{
    for (int i = 0; i < depth; ++i)
        out += "  ";
    out += "[" + node.tag() + "]";
    if (values ? !node.value().empty() : node.hasValue())
        out += "=" + (values ? node.value() : node.rawValue());
    if (node.isUnique())
        out += " u";
    if (node.isNull())
        out += " n";
    out += '\n';
    for (size_t i = 0; i < node.size(); ++i)
        dumpTo(out, *node.atIndex(static_cast<int>(i)), depth + 1, values);
}

// One line per node, null-flagged ones included: "[tag]=raw value u n"; sources are left out,
// so trees read from different texts compare equal when their content is.
inline std::string dump(const ZTMLNode& node)
{
    std::string out;
    for (size_t i = 0; i < node.size(); ++i)
        dumpTo(out, *node.atIndex(static_cast<int>(i)), 0, false);
    return out;
}

// The same with what the values read as (ZTMLNode::value()) in place of the raw values.
inline std::string dumpValues(const ZTMLNode& node)
{
    std::string out;
    for (size_t i = 0; i < node.size(); ++i)
        dumpTo(out, *node.atIndex(static_cast<int>(i)), 0, true);
    return out;
}

inline ZTMLDocumentPtr parseText(std::string_view text, const ZTMLVariableMap& variables = {}, std::string_view source = "test.ztml")
{
    std::istringstream in{ std::string(text) };
    return ZTMLDocument::parse(in, source, variables);
}

// Records what reaches the logger while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view message, int64_t) {
            m_lines.push_back(std::string(level == Fw::LogWarning ? "warning: " : level == Fw::LogError ? "error: "
                                                                                                        : "other: ")
                + std::string(message));
        });
    }
    ~LogCapture() { g_logger.setOnLog(nullptr); }

    const std::vector<std::string>& lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

} // namespace ztmltest
