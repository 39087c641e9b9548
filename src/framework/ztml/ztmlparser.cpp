#include "framework/ztml/ztmlparser.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/ztml/ztmlchildindex.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlescape.h"
#include "framework/ztml/ztmlexception.h"

namespace {

// Names visited while resolving variables, on this thread.
thread_local uint64_t t_resolutionSteps = 0;

// The position of the double quote that closes the one at the start of the text, past escapes.
size_t closingQuote(std::string_view text)
{
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

bool isBlank(std::string_view line)
{
    for (char c : line) {
        if (!stdext::isWhiteSpace(c))
            return false;
    }
    return true;
}

std::string_view trimmedView(std::string_view text)
{
    while (!text.empty() && stdext::isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && stdext::isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

}

std::string_view ZTMLParser::referencedName(std::string_view value)
{
    value = trimmedView(value);
    if (!value.starts_with('$'))
        return {};
    value.remove_prefix(1);
    if (value.starts_with('&'))
        value.remove_prefix(1);
    return trimmedView(value);
}

uint64_t ZTMLParser::resolutionSteps() { return t_resolutionSteps; }

// The variables that one node and its subtree see, and what their references resolve to. A chain
// of references is walked once: every name on it then points at the chain's end (a value, or a
// name not defined yet) or is known to lead into a cycle, so that each reference costs a step or
// two instead of the chain's length. The scope of a node that defines nothing is its parent's.
class ZTMLParser::Scope
{
public:
    // The caller's variables, read only.
    explicit Scope(const ZTMLVariableMap& variables) :
        m_variables(&variables) { }
    // A copy of the outer scope's variables, to define more in.
    explicit Scope(const Scope& outer) :
        m_own(*outer.m_variables), m_variables(&m_own) { }
    Scope& operator=(const Scope&) = delete;

    const ZTMLVariableMap& variables() const { return *m_variables; }

    void define(const std::string& name, const std::string& text)
    {
        auto [it, added] = m_own.try_emplace(name, text);
        if (added || it->second == text)
            return;
        // Walks that went through the old text are stale.
        it->second = text;
        m_next.clear();
        m_circular.clear();
    }

    // (is a reference, its value when it resolved)
    std::pair<bool, std::optional<std::string>> reference(std::string_view text)
    {
        const std::string_view name = referencedName(text);
        if (name.empty())
            return { false, std::nullopt };
        return { true, resolve(std::string(name), true) };
    }

private:
    // Logs why it fails, as every reference to it does.
    std::optional<std::string> resolve(const std::string& start, bool viaShortcuts)
    {
        // The names walked whose text refers onwards, in order.
        std::vector<std::string> walked;
        std::unordered_set<std::string> seen;
        bool tookShortcut = false;
        std::string name = start;
        for (;;) {
            ++t_resolutionSteps;
            if (name.empty()) {
                g_logger.error("Undefined ZTML variable: {}", name);
                settle(walked, name);
                return std::nullopt;
            }
            // A shortcut may skip the place where the walk enters a cycle; only the texts say
            // which name is repeated first.
            const auto circular = m_circular.find(name);
            if ((circular != m_circular.end() || seen.contains(name)) && tookShortcut)
                return resolve(start, false);
            if (circular != m_circular.end()) {
                const std::string reported = circular->second;
                for (const std::string& tail : walked)
                    m_circular[tail] = reported;
                g_logger.error("Circular ZTML variable reference: {}", reported);
                return std::nullopt;
            }
            if (seen.contains(name)) {
                // From its first visit on the walk went round; the names before lead into the cycle.
                const auto first = std::find(walked.begin(), walked.end(), name);
                for (auto it = walked.begin(); it != walked.end(); ++it)
                    m_circular[*it] = it < first ? name : *it;
                g_logger.error("Circular ZTML variable reference: {}", name);
                return std::nullopt;
            }

            const auto it = m_variables->find(name);
            if (it == m_variables->end()) {
                g_logger.error("Undefined ZTML variable: {}", name);
                settle(walked, name);
                return std::nullopt;
            }
            std::string value = unquote(it->second);
            if (!value.starts_with('$')) {
                settle(walked, name);
                return value;
            }

            walked.push_back(name);
            seen.insert(name);
            const auto shortcut = viaShortcuts ? m_next.find(name) : m_next.end();
            if (shortcut != m_next.end()) {
                name = shortcut->second;
                tookShortcut = true;
            } else {
                std::string_view rest = std::string_view(value).substr(1);
                if (rest.starts_with('&'))
                    rest.remove_prefix(1);
                name = trimmed(rest);
            }
        }
    }

    // The walked names lead to `end`.
    void settle(const std::vector<std::string>& walked, const std::string& end)
    {
        for (const std::string& name : walked) {
            if (name != end)
                m_next[name] = end;
        }
    }

    ZTMLVariableMap m_own;
    const ZTMLVariableMap* m_variables;
    // A later name on the name's chain, where its walk may go on.
    std::unordered_map<std::string, std::string> m_next;
    // A name that leads into a cycle, and the name its error reports.
    std::unordered_map<std::string, std::string> m_circular;
};

ZTMLParser::ZTMLParser(ZTMLDocumentPtr document, std::istream& in, const ZTMLVariableMap& variables) :
    m_document(std::move(document)), m_in(in), m_variables(variables)
{
    m_parents.reserve(32);
    m_parents.push_back(m_document.get());
}

ZTMLParser::~ZTMLParser() = default;

void ZTMLParser::parse()
{
    if (!m_in.good())
        throw ZTMLException(m_document, "cannot read from input stream", -1);

    readAll();
    // A read error must not pass for the end of the text.
    if (m_in.bad())
        throw ZTMLException(m_document, "cannot read from input stream", -1);

    while (!atEnd())
        parseLine(getLine());
    m_childIndexes.clear();

    Scope scope(m_variables);
    resolveVariables(m_document, scope, m_document.get());
}

void ZTMLParser::readAll()
{
    // What the stream's buffer already holds (all of a string stream) is read in one piece.
    if (const std::streamsize available = m_in.rdbuf()->in_avail(); available > 0) {
        m_text.resize(static_cast<size_t>(available));
        m_in.read(m_text.data(), available);
        m_text.resize(static_cast<size_t>(m_in.gcount()));
    }
    char buffer[1 << 14];
    while (m_in.read(buffer, sizeof(buffer)) || m_in.gcount() > 0)
        m_text.append(buffer, static_cast<size_t>(m_in.gcount()));
    if (m_text.starts_with(ZTML_UTF8_BOM))
        m_pos = ZTML_UTF8_BOM.size();
}

// The newline that ends the last line does not start another, empty line.
std::string_view ZTMLParser::getLine()
{
    ++m_line;
    const size_t end = std::min(m_text.find('\n', m_pos), m_text.size());
    const std::string_view line(m_text.data() + m_pos, end - m_pos);
    m_pos = end + 1;
    return line;
}

int ZTMLParser::getLineDepth(std::string_view line, bool insideBlock)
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

void ZTMLParser::parseLine(std::string_view line)
{
    const int depth = getLineDepth(line, false);

    const std::string_view text = trimmedView(line);
    if (text.empty() || text.starts_with("//") || text.starts_with('#'))
        return;

    if (depth == m_currentDepth + 1) {
        if (ztmlTooDeep(depth + 1))
            throw ZTMLException(m_document, ztmlDepthError(), m_line);
        m_parents.resize(static_cast<size_t>(depth) + 1);
        m_parents[static_cast<size_t>(depth)] = m_previousNode.get();
    } else if (depth > m_currentDepth + 1) {
        throw ZTMLException(m_document, "invalid indentation depth, are you indenting correctly?", m_line);
    }

    m_currentDepth = depth;
    parseNode(text);
}

std::string ZTMLParser::sourceOf(int line) const
{
    const std::string& source = m_document->source();
    char digits[16];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), line);
    std::string result;
    result.reserve(source.size() + 1 + static_cast<size_t>(end - digits));
    result.append(source);
    result += ':';
    result.append(digits, end);
    return result;
}

void ZTMLParser::parseNode(std::string_view text)
{
    const int nodeLine = m_line;
    std::string_view tag;
    std::string_view value;
    bool unique = false;
    // A tag in double quotes, followed by the separator or by nothing, holds any text.
    std::string quotedTag;
    bool tagIsQuoted = false;

    // The colon that ends the tag; without one the whole text is the tag.
    size_t separator = std::string_view::npos;
    if (text.front() == '"') {
        const size_t close = closingQuote(text);
        if (close != std::string_view::npos && (close + 1 == text.size() || text[close + 1] == ':')) {
            quotedTag = ztmlUnescaped(text.substr(1, close - 1));
            tagIsQuoted = true;
            if (close + 1 < text.size())
                separator = close + 1;
        }
    }
    if (!tagIsQuoted && !isLink(text)) {
        separator = text.find(':');
    } else if (!tagIsQuoted && text.back() == ':') {
        separator = text.size() - 1;
    } else if (!tagIsQuoted) {
        const size_t scheme = text.find("://") + 3;
        separator = text.find(": ", scheme);
        if (separator == std::string_view::npos)
            separator = text.find(":\t", scheme);
    }
    tag = text.substr(0, separator);
    if (separator != std::string_view::npos) {
        value = text.substr(separator + 1);
        unique = true;
    }
    if (!tagIsQuoted && !isLink(text) && text.front() == '-') {
        tag = {};
        value = text.substr(1);
    }

    tag = tagIsQuoted ? std::string_view(quotedTag) : trimmedView(tag);
    value = trimmedView(value);

    std::string block;
    if (value == "|" || value == "|-" || value == "|+") {
        block = readTextBlock();
        if (value != "|+") {
            block.erase(block.find_last_not_of('\n') + 1);
            if (value == "|")
                block += '\n';
        }
        value = block;
    }

    ZTMLNode* const parent = m_parents[static_cast<size_t>(m_currentDepth)];
    if (!parent)
        throw ZTMLException(m_document, stdext::format("orphaned node detected (indentation error?): '{}'", tag), nodeLine);

    ZTMLNodePtr node = ZTMLNode::create(tag, unique);
    node->m_source = sourceOf(nodeLine);

    if (value == "~") {
        node->m_null = true;
    } else if (isInlineList(value)) {
        const std::string_view items = value.substr(1, value.size() - 2);
        // The items are a level below the line: the emitter must be able to write them back.
        if (!items.empty() && ztmlTooDeep(m_currentDepth + 2))
            throw ZTMLException(m_document, ztmlDepthError(), nodeLine);
        // Runs between commas; a run that is empty before trimming is no item.
        for (size_t pos = 0; pos < items.size();) {
            const size_t comma = std::min(items.find(',', pos), items.size());
            if (comma > pos) {
                ZTMLNodePtr item = ZTMLNode::create();
                item->m_value = trimmedView(items.substr(pos, comma - pos));
                node->m_children.push_back(std::move(item));
            }
            pos = comma + 1;
        }
    } else if (!block.empty() && value.data() == block.data()) {
        node->m_value = std::move(block);
    } else {
        node->m_value = value;
    }

    addToParent(*parent, node);
    m_previousNode = std::move(node);
}

void ZTMLParser::addToParent(ZTMLNode& parent, const ZTMLNodePtr& node)
{
    // The parents of deeper lines are complete; a parent's index lives from its first many
    // children to its last.
    const size_t depth = static_cast<size_t>(m_currentDepth);
    m_childIndexes.resize(depth + 1);
    std::unique_ptr<ZTMLNode::ChildIndex>& index = m_childIndexes[depth];
    if (!index && parent.m_children.size() >= ZTMLNode::ChildIndex::MIN_CHILDREN)
        index = std::make_unique<ZTMLNode::ChildIndex>(parent);
    if (index)
        index->add(node, 0);
    else
        parent.addChild(node);
}

// Lines deeper than the node are the block's text; blank lines count as empty text lines.
std::string ZTMLParser::readTextBlock()
{
    std::string block;
    const size_t cut = 2 * (static_cast<size_t>(m_currentDepth) + 1);
    while (!atEnd()) {
        const size_t lineStart = m_pos;
        const std::string_view line = getLine();
        const int depth = getLineDepth(line, true);
        if (depth > m_currentDepth) {
            block.append(line.substr(cut));
            block += '\n';
        } else if (isBlank(line)) {
            block += '\n';
        } else {
            // The line belongs to the next node: read it again.
            m_pos = lineStart;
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

void ZTMLParser::resolveVariables(const ZTMLNodePtr& node, Scope& scope, ZTMLDocument* document)
{
    // Resolution changes values and flags only, never the list of children.
    const std::vector<ZTMLNodePtr>& children = node->m_children;

    // Made only at nodes that define something.
    std::optional<Scope> localScope;
    Scope* current = &scope;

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
        auto [isReference, resolved] = current->reference(text);
        if (!localScope) {
            localScope.emplace(scope);
            current = &*localScope;
        }
        child->setUnique(true);
        if (isReference && !resolved) {
            localScope->define(name, text);
            continue;
        }
        if (isReference)
            text = std::move(*resolved);
        localScope->define(name, text);

        if (document) {
            if (document->m_globalVariables.contains(name))
                g_logger.warning("Overriding global ZTML variable: {}", name);
            document->m_globalVariables[name] = text;
        }
    }

    for (const auto& child : children) {
        if (child->isNull() || child->tag().starts_with('&'))
            continue;
        auto [isReference, resolved] = current->reference(child->m_value);
        if (resolved)
            child->setValue(unquote(*resolved));
    }

    for (const auto& child : children) {
        if (!child->isNull())
            resolveVariables(child, *current, nullptr);
    }
}
