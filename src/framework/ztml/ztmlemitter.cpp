#include "framework/ztml/ztmlemitter.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "framework/core/exception.h"
#include "framework/core/stringutils.h"
#include "framework/ztml/ztmlescape.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"
#include "framework/ztml/ztmlparser.h"

namespace {

// Whatever the parser makes of a value on the node's line besides taking it as it is.
bool hasMeaning(std::string_view value)
{
    return value == "~" || value == "|" || value == "|-" || value == "|+" || ZTMLParser::isInlineList(value)
        || !ZTMLParser::referencedName(value).empty() || ZTMLNode::valueOf(value) != value;
}

// A one-line value after the separator: the line is trimmed.
bool readsBackBare(std::string_view value)
{
    return ztmlIsPlainText(value) && stdext::trimmed(value) == value && !hasMeaning(value);
}

// A text block keeps its lines as they are, except that a line of blanks alone reads as an
// empty one, and that the whole text is then read like a value on the node's line.
bool readsBackAsBlock(std::string_view value)
{
    if (hasMeaning(value) || !ztmlIsPlainText(value, true))
        return false;
    for (size_t start = 0; start <= value.size();) {
        const size_t end = std::min(value.find('\n', start), value.size());
        if (end > start && stdext::trimmed(value.substr(start, end - start)).empty())
            return false;
        start = end + 1;
    }
    return true;
}

// A tag before the separator (`separated`) or alone on its line. A link's tag ends at the first
// colon followed by a blank or a tab, another tag at its first colon.
bool tagReadsBackBare(std::string_view tag, bool separated)
{
    if (tag.empty() || !ztmlIsPlainText(tag) || stdext::trimmed(tag) != tag)
        return false;
    if (tag.starts_with('-') || tag.starts_with('#') || tag.starts_with("//") || tag.starts_with('"') || tag.starts_with(ZTML_UTF8_BOM))
        return false;
    if (!ZTMLParser::isLink(tag))
        return tag.find(':') == std::string_view::npos;
    const std::string_view path = tag.substr(tag.find("://") + 3);
    if (path.find(": ") != std::string_view::npos || path.find(":\t") != std::string_view::npos)
        return false;
    return separated || !tag.ends_with(':');
}

void appendBlock(std::string& out, std::string_view value, int depth)
{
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

}

// Reading makes a definition unique after the unique rule has run, so that a parent may hold
// several with one tag: written without the separator that they need not (they hold no value),
// they stay side by side.
std::unordered_set<std::string_view> ZTMLEmitter::repeatedDefinitions(const ZTMLNode& parent)
{
    std::unordered_set<std::string_view> seen;
    std::unordered_set<std::string_view> repeated;
    for (const auto& child : parent.m_children) {
        if (child->m_tag.starts_with('&') && child->m_unique && !child->m_null && !child->hasValue() && !seen.insert(child->m_tag).second)
            repeated.insert(child->m_tag);
    }
    return repeated;
}

std::string ZTMLEmitter::emitNode(const ZTMLNode& node, int depth)
{
    std::string out;
    emitTo(out, node, depth);
    return out;
}

std::string ZTMLEmitter::whyNotWritable(const ZTMLNode& node, int level)
{
    if (ztmlTooDeep(level))
        return ztmlDepthError();
    // The separator that a value or "~" needs makes a tagged node unique, and so does reading a
    // variable's definition.
    if (!node.tag().empty() && !node.isUnique() && (node.hasValue() || node.isNull()))
        return stdext::format("node '{}' holds a value but is not unique, and written it would be", node.tag());
    if (node.tag().starts_with('&') && !node.isUnique() && !node.isNull())
        return stdext::format("node '{}' defines a variable but is not unique, and read back it would be", node.tag());
    if (node.isNull() && node.hasValue())
        return stdext::format("node '{}' is null and holds a value, and written it would lose the value", node.tag());
    for (const auto& child : node.m_children) {
        if (std::string why = whyNotWritable(*child, level + 1); !why.empty())
            return why;
    }
    return {};
}

void ZTMLEmitter::emitTo(std::string& out, const ZTMLNode& node, int depth, bool sideBySide)
{
    if (ztmlTooDeep(depth + 1))
        throw ZTMLException(node, ztmlDepthError());

    if (depth >= 0) {
        out.append(2 * static_cast<size_t>(depth), ' ');
        const std::string& tag = node.tag();
        const bool separated = node.hasValue() || node.isNull() || (node.isUnique() && !sideBySide);
        const bool tagIsBare = !tag.empty() && tagReadsBackBare(tag, separated);
        // Any colon on a list item's line makes it unique; a link's line that ends in a colon
        // reads as a tag alone.
        const bool plainItem = tag.empty() && !node.isUnique();
        const Line line{ !plainItem, !(tagIsBare && ZTMLParser::isLink(tag)) };
        std::string value;
        if (node.isNull())
            value = "~";
        else if (node.hasValue())
            value = writtenValue(node, depth, line);
        if (tag.empty()) {
            const std::string_view firstLine = std::string_view(value).substr(0, value.find('\n'));
            if (plainItem || firstLine.find(':') != std::string_view::npos)
                out += '-';
            else
                out += "\"\":";
        } else {
            out += tagIsBare ? tag : ztmlQuoted(tag);
            if (separated)
                out += ':';
        }
        // A raw value that reads as nothing is written as none.
        if (!value.empty()) {
            out += ' ';
            out += value;
        }
    }

    const std::unordered_set<std::string_view> repeated = repeatedDefinitions(node);
    bool first = true;
    for (const auto& child : node.m_children) {
        if (!first || depth != -1)
            out += '\n';
        first = false;
        emitTo(out, *child, depth + 1, repeated.contains(child->tag()));
    }
}

std::string ZTMLEmitter::writtenValue(const ZTMLNode& node, int depth, Line line)
{
    const std::string value = node.value();
    if (value.find('\n') == std::string::npos) {
        const bool colonsFit = line.colons || value.find(':') == std::string::npos;
        if (value.empty() || (readsBackBare(value) && colonsFit && (line.endingColon || !value.ends_with(':'))))
            return value;
    } else if (node.m_children.empty() && readsBackAsBlock(value)) {
        // The children's lines would read as the block's.
        std::string block;
        appendBlock(block, value, depth);
        return block;
    }
    return ztmlQuoted(value, !line.colons);
}
