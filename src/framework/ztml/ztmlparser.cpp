#include "framework/ztml/ztmlparser.h"

#include <unordered_set>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"

namespace {

bool isBlank(std::string_view line)
{
    for (char c : line) {
        if (!stdext::isWhiteSpace(c))
            return false;
    }
    return true;
}

std::string trimmed(std::string_view text)
{
    std::string result(text);
    stdext::trim(result);
    return result;
}

}

ZTMLParser::ZTMLParser(ZTMLDocumentPtr document, std::istream& in, const ZTMLVariableMap& variables) :
    m_document(std::move(document)), m_in(in), m_variables(variables)
{
    m_currentParent = m_document;
    m_parentMap.reserve(1024);
}

void ZTMLParser::parse()
{
    if (!m_in.good())
        throw ZTMLException(m_document, "cannot read from input stream", -1);

    while (!atEnd())
        parseLine(getLine());

    // A read error must not pass for the end of the text.
    if (m_in.bad())
        throw ZTMLException(m_document, "cannot read from input stream", -1);

    resolveVariables(m_document, m_variables, m_document.get());
}

std::string ZTMLParser::getLine()
{
    ++m_line;
    if (m_hasPushedBackLine) {
        m_hasPushedBackLine = false;
        return std::move(m_pushedBackLine);
    }
    std::string line;
    std::getline(m_in, line);
    return line;
}

// The newline that ends the last line does not start another, empty line.
bool ZTMLParser::atEnd()
{
    return !m_hasPushedBackLine && m_in.peek() == std::istream::traits_type::eof();
}

int ZTMLParser::getLineDepth(const std::string& line, bool insideBlock)
{
    if (isBlank(line))
        return 0;

    const size_t spaces = line.find_first_not_of(' ');
    const int depth = static_cast<int>(spaces / 2);
    if (!insideBlock || depth <= m_currentDepth) {
        if (line[spaces] == '\t')
            throw ZTMLException(m_document, "indentation with tabs are not allowed", m_line);
        if (spaces % 2 != 0)
            throw ZTMLException(m_document, "must indent every 2 spaces", m_line);
    }
    return depth;
}

void ZTMLParser::parseLine(const std::string& line)
{
    const int depth = getLineDepth(line, false);

    const std::string text = trimmed(line);
    if (text.empty() || text.starts_with("//") || text.starts_with('#'))
        return;

    if (depth == m_currentDepth + 1) {
        if (depth >= ZTML_MAX_DEPTH)
            throw ZTMLException(m_document, stdext::format("nesting depth exceeds {} levels", ZTML_MAX_DEPTH), m_line);
        m_currentParent = m_previousNode;
    } else if (depth < m_currentDepth) {
        for (int i = 0; i < m_currentDepth - depth; ++i) {
            auto it = m_currentParent ? m_parentMap.find(m_currentParent.get()) : m_parentMap.end();
            m_currentParent = it != m_parentMap.end() ? it->second : nullptr;
        }
    } else if (depth > m_currentDepth + 1) {
        throw ZTMLException(m_document, "invalid indentation depth, are you indenting correctly?", m_line);
    }

    m_currentDepth = depth;
    parseNode(text);
}

void ZTMLParser::parseNode(const std::string& text)
{
    const int nodeLine = m_line;
    std::string tag;
    std::string value;
    bool unique = false;

    const bool linkForm = text.starts_with("http://") || text.starts_with("https://");
    if (linkForm) {
        if (text.back() == ':') {
            tag = text.substr(0, text.size() - 1);
            unique = true;
        } else {
            const size_t scheme = text.find("://") + 3;
            size_t separator = text.find(": ", scheme);
            if (separator == std::string::npos)
                separator = text.find(":\t", scheme);
            if (separator != std::string::npos) {
                tag = text.substr(0, separator);
                value = text.substr(separator + 1);
                unique = true;
            } else {
                tag = text;
            }
        }
    } else {
        const size_t separator = text.find(':');
        if (separator != std::string::npos) {
            tag = text.substr(0, separator);
            value = text.substr(separator + 1);
            unique = true;
        } else {
            tag = text;
        }
        if (text.front() == '-') {
            tag.clear();
            value = text.substr(1);
        }
    }

    stdext::trim(tag);
    stdext::trim(value);

    if (value == "|" || value == "|-" || value == "|+") {
        std::string block = readTextBlock();
        if (value != "|+") {
            block.erase(block.find_last_not_of('\n') + 1);
            if (value == "|")
                block += '\n';
        }
        value = std::move(block);
    }

    ZTMLNodePtr node = ZTMLNode::create(tag, unique);
    node->setSource(m_document->source() + ":" + std::to_string(nodeLine));

    if (value == "~") {
        node->setNull(true);
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        for (std::string& item : stdext::split(std::string_view(value).substr(1, value.size() - 2), ",")) {
            stdext::trim(item);
            node->writeIn(item);
        }
    } else {
        node->setValue(value);
    }

    if (!m_currentParent)
        throw ZTMLException(m_document, stdext::format("orphaned node detected (indentation error?): '{}'", tag), nodeLine);

    m_currentParent->addChild(node);
    m_parentMap[node.get()] = m_currentParent;
    m_previousNode = std::move(node);
}

// Lines deeper than the node are the block's text; blank lines count as empty text lines.
std::string ZTMLParser::readTextBlock()
{
    std::string block;
    const size_t cut = 2 * (static_cast<size_t>(m_currentDepth) + 1);
    while (!atEnd()) {
        std::string line = getLine();
        const int depth = getLineDepth(line, true);
        if (depth > m_currentDepth) {
            block.append(line, cut);
            block += '\n';
        } else if (isBlank(line)) {
            block += '\n';
        } else {
            m_pushedBackLine = std::move(line);
            m_hasPushedBackLine = true;
            --m_line;
            break;
        }
    }
    return block;
}

std::string ZTMLParser::unquote(std::string text)
{
    stdext::trim(text);
    if (text.size() > 1 && ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\'')))
        return text.substr(1, text.size() - 2);
    return text;
}

void ZTMLParser::resolveVariables(const ZTMLNodePtr& node, const ZTMLVariableMap& scope, ZTMLDocument* document)
{
    // Resolution changes values and flags only, never the list of children.
    const std::vector<ZTMLNodePtr>& children = node->m_children;

    // Copied only at nodes that define something.
    std::optional<ZTMLVariableMap> localScope;
    const ZTMLVariableMap* current = &scope;

    for (const auto& child : children) {
        if (child->isNull() || !child->tag().starts_with('&'))
            continue;

        const std::string name = trimmed(std::string_view(child->tag()).substr(1));
        if (name.empty()) {
            g_logger.error("Malformed ZTML variable: {}", child->tag());
            child->setUnique(true);
            continue;
        }

        std::string text = unquote(child->rawValue());
        auto [isReference, resolved] = resolveReference(text, *current);
        if (!localScope) {
            localScope = scope;
            current = &*localScope;
        }
        child->setUnique(true);
        if (isReference && !resolved) {
            (*localScope)[name] = text;
            continue;
        }
        if (isReference)
            text = std::move(*resolved);
        (*localScope)[name] = text;

        if (document) {
            if (document->m_globalVariables.contains(name))
                g_logger.warning("Overriding global ZTML variable: {}", name);
            document->m_globalVariables[name] = text;
        }
    }

    for (const auto& child : children) {
        if (child->isNull() || child->tag().starts_with('&'))
            continue;
        auto [isReference, resolved] = resolveReference(child->m_value, *current);
        if (resolved)
            child->setValue(unquote(*resolved));
    }

    for (const auto& child : children) {
        if (!child->isNull())
            resolveVariables(child, *current, nullptr);
    }
}

std::pair<bool, std::optional<std::string>> ZTMLParser::resolveReference(const std::string& text, const ZTMLVariableMap& scope)
{
    std::string_view view(text);
    const size_t first = view.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos || view[first] != '$')
        return { false, std::nullopt };

    view.remove_prefix(first + 1);
    if (view.starts_with('&'))
        view.remove_prefix(1);
    std::string name = trimmed(view);
    if (name.empty())
        return { false, std::nullopt };

    if (!scope.contains(name)) {
        g_logger.error("Undefined ZTML variable: {}", name);
        return { true, std::nullopt };
    }
    return { true, resolveVariable(std::move(name), scope) };
}

// A loop rather than recursion: a long chain of variables must not exhaust the stack.
std::optional<std::string> ZTMLParser::resolveVariable(std::string name, const ZTMLVariableMap& scope)
{
    std::unordered_set<std::string> visiting;
    while (true) {
        if (name.empty()) {
            g_logger.error("Undefined ZTML variable: {}", name);
            return std::nullopt;
        }
        if (!visiting.insert(name).second) {
            g_logger.error("Circular ZTML variable reference: {}", name);
            return std::nullopt;
        }
        auto it = scope.find(name);
        if (it == scope.end()) {
            g_logger.error("Undefined ZTML variable: {}", name);
            return std::nullopt;
        }

        std::string value = unquote(it->second);
        if (!value.starts_with('$'))
            return value;

        std::string_view rest = std::string_view(value).substr(1);
        if (rest.starts_with('&'))
            rest.remove_prefix(1);
        name = trimmed(rest);
    }
}
