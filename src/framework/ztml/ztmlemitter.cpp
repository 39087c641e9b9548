#include "framework/ztml/ztmlemitter.h"

#include <string_view>

#include "framework/core/exception.h"
#include "framework/core/stringutils.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"
#include "framework/ztml/ztmlparser.h"

namespace {

// Whether the parser reads the value, as emitValue writes it bare, as inline list items: a value
// on the node's line is trimmed; a "|-" block loses its lines of blanks alone, then its final
// newlines ("|" and "|+" blocks end in a newline).
bool readsAsList(std::string_view value)
{
    if (value.find('\n') == std::string_view::npos)
        return ZTMLParser::isInlineList(stdext::trimmed(value));
    if (value.ends_with('\n'))
        return false;
    for (size_t last; (last = value.rfind('\n')) != std::string_view::npos && stdext::trimmed(value.substr(last + 1)).empty();)
        value = value.substr(0, last);
    return ZTMLParser::isInlineList(value);
}

// On one line in double quotes; an apostrophe is escaped too, or a backslash before it would
// read as its escape.
std::string quoted(std::string_view value)
{
    std::string out = "\"";
    for (const char c : value) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == '"' || c == '\'')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}

std::string ZTMLEmitter::emitNode(const ZTMLNode& node, int depth)
{
    std::string out;
    emitTo(out, node, depth);
    return out;
}

void ZTMLEmitter::emitTo(std::string& out, const ZTMLNode& node, int depth)
{
    if (ztmlTooDeep(depth + 1))
        throw ZTMLException(node, ztmlDepthError());

    if (depth >= 0) {
        out.append(2 * static_cast<size_t>(depth), ' ');
        if (node.tag().empty()) {
            out += '-';
        } else {
            out += node.tag();
            if (node.hasValue() || node.isUnique() || node.isNull())
                out += ':';
        }

        if (node.isNull()) {
            out += " ~";
        } else if (node.hasValue()) {
            out += ' ';
            emitValue(out, node, depth);
        }
    }

    bool first = true;
    for (const auto& child : node.m_children) {
        if (!first || depth != -1)
            out += '\n';
        first = false;
        emitTo(out, *child, depth + 1);
    }
}

void ZTMLEmitter::emitValue(std::string& out, const ZTMLNode& node, int depth)
{
    const std::string value = node.value();
    // Read back as a list it would gain a level, past the depth bound at worst.
    if (readsAsList(value)) {
        std::string text = quoted(value);
        // The quotes' escapes cannot say everything: a backslash before "n" or "t" reads as one character.
        if (ZTMLNode::valueOf(text) != value)
            throw ZTMLException(node, stdext::format("value '{}' cannot be written: bare it reads as an inline list, and quotes cannot hold it", value));
        out += text;
        return;
    }

    if (value.find('\n') == std::string::npos) {
        out += value;
        return;
    }

    const size_t n = value.size();
    if (n >= 2 && value[n - 1] == '\n' && value[n - 2] == '\n')
        out += "|+";
    else if (value[n - 1] == '\n')
        out += '|';
    else
        out += "|-";

    const size_t indent = 2 * (static_cast<size_t>(depth) + 1);
    size_t start = 0;
    while (start < n) {
        size_t end = value.find('\n', start);
        if (end == std::string::npos)
            end = n;
        out += '\n';
        out.append(indent, ' ');
        out.append(value, start, end - start);
        start = end + 1;
    }
}
