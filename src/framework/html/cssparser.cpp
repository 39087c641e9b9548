/*
 * Turns style sheet text into rules made of selectors, states and declarations. parse strips
 * comments, splitBlockViews cuts the text into blocks, and BlockHandler builds a Rule from each,
 * descending into at-rules. For each selector, collectStates gathers the state pseudo-classes
 * while baseSelector removes them, so the remainder can be matched against the tree without
 * knowing any state. Malformed input raises no error: unclosed blocks and strings run to the end
 * of the text, and pieces that cannot be used are dropped.
 */
#include "cssparser.h"

#include "framework/core/stringutils.h"

#include <array>

namespace css {

namespace {

using stdext::lowered;

// Control characters count as space too. The cast keeps UTF-8 bytes above 0x7F, negative where
// char is signed, from passing as space.
bool isSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// ASCII only and independent of the locale, so a non-ASCII letter or a backslash ends an
// identifier.
bool isIdentChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// Returns a view into the caller's text, so a temporary string passed in must be copied from
// before the statement ends.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Position just past the quoted string opening at `pos` (backslash escapes honoured), or the
// end of the text for a string that is not closed.
size_t skipString(std::string_view text, size_t pos)
{
    // Expects a quote character at `pos`; that same character has to close the string, so the
    // other kind may appear inside.
    const char quote = text[pos++];
    while (pos < text.size()) {
        // Steps over the escaped character as well, so in 'a\'b' the middle quote does not close
        // the string and the result is 6. A backslash at the very end moves `pos` past the text,
        // which the final return brings back to its size.
        if (text[pos] == '\\')
            pos += 2;
        else if (text[pos++] == quote)
            return pos;
    }
    return text.size();
}

// Position of the bracket that closes the one before `pos` (quoted strings skipped), or npos.
size_t matchClose(std::string_view text, size_t pos, char open, char close)
{
    // The opening bracket is already behind `pos`, hence 1. For "{a{b}c}" starting at 1, depth
    // rises to 2 at index 2, falls to 1 at index 4 and reaches 0 at index 6, the result. Brackets
    // of other kinds are not counted.
    int depth = 1;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"' || c == '\'') {
            pos = skipString(text, pos);
            continue;
        }
        if (c == open)
            ++depth;
        else if (c == close && --depth == 0)
            return pos;
        ++pos;
    }
    return std::string_view::npos;
}

// One block as slices of the text it was split from, valid only while that text lives. Either
// selectorText or atPrelude is filled, depending on isAtRule.
struct BlockView
{
    std::string_view selectorText;
    std::string_view body;
    bool isAtRule{ false };
    std::string_view atPrelude;
};

// Splits one level only: nested blocks stay unparsed inside the body. Text after the last block
// that has no "{" is dropped.
std::vector<BlockView> splitBlockViews(std::string_view text)
{
    std::vector<BlockView> blocks;
    size_t pos = 0;
    while (true) {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        if (pos >= text.size())
            break;
        BlockView block;
        size_t open;
        if (text[pos] == '@') {
            open = text.find_first_of("{;", pos);
            if (open == std::string_view::npos)
                break;
            // A statement at-rule such as "@import ...;" has no block and is skipped whole.
            if (text[open] == ';') {
                pos = open + 1;
                continue;
            }
            block.isAtRule = true;
            block.atPrelude = trimmed(text.substr(pos, open - pos));
        } else {
            open = text.find('{', pos);
            if (open == std::string_view::npos)
                break;
            block.selectorText = text.substr(pos, open - pos);
        }
        const size_t close = matchClose(text, open + 1, '{', '}');
        // A block that is never closed takes the rest of the text as its body, and the scan then
        // ends.
        block.body = text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
        blocks.push_back(block);
        if (close == std::string_view::npos)
            break;
        pos = close + 1;
    }
    return blocks;
}

// Appends rules to a sheet owned by the caller, which must outlive the handler. One instance
// serves the whole recursion, so the rules of nested at-rules are numbered in the same run as the
// others.
class BlockHandler
{
public:
    explicit BlockHandler(StyleSheet& sheet) :
        m_sheet(sheet) { }

    void operator()(const std::vector<BlockView>& blocks, int depth)
    {
        for (const BlockView& block : blocks) {
            if (block.isAtRule) {
                // Preludes are not evaluated: the rules of any block at-rule apply in place.
                if (depth < kMaxAtRuleDepth)
                    (*this)(splitBlockViews(block.body), depth + 1);
                continue;
            }
            const std::vector<std::string> selectors = splitRuleSelectors(block.selectorText);
            // A block whose selector text is blank or only commas adds no rule and uses up no
            // sequence number.
            if (selectors.empty())
                continue;
            Rule rule;
            for (const std::string& selector : selectors) {
                // An entry is added even when the selector has no states, because applyStyleSheet
                // pairs states and selectors by index. "a:hover, b" gives the selectors "a" and
                // "b" with the states {hover} and {}.
                auto& states = rule.states.emplace_back();
                collectStates(selector, false, states);
                std::string base(trimmed(baseSelector(selector)));
                rule.selectors.push_back(base.empty() ? "*" : std::move(base));
            }
            rule.declarations = parseDeclarations(block.body);
            rule.sequence = m_counter++;
            m_sheet.rules.push_back(std::move(rule));
        }
    }

private:
    StyleSheet& m_sheet;
    int32_t m_counter = 0;
};

// Declared ahead because the two functions call each other: a selector may hold a list in
// ":not(...)", whose parts are selectors again.
std::string baseSelectorAt(std::string_view selector, int depth);

std::string baseSelectorListAt(std::string_view selectors, int depth)
{
    std::string result;
    for (const std::string& part : splitRuleSelectors(selectors)) {
        const std::string reduced = baseSelectorAt(part, depth);
        const std::string_view base = trimmed(reduced);
        // Parts that held nothing but states are left out, so ":hover, .a" becomes ".a". Keeping
        // them would turn "a:not(:hover)" into "a:not(*)", which matches nothing.
        if (base.empty() || base == "*")
            continue;
        if (!result.empty())
            result += ',';
        result += base;
    }
    return result;
}

std::string baseSelectorAt(std::string_view selector, int depth)
{
    std::string out;
    size_t pos = 0;
    while (pos < selector.size()) {
        const char c = selector[pos];
        // Strings and attribute brackets are copied untouched, so the colon in [href="a:b"] does
        // not start a pseudo-class.
        if (c == '"' || c == '\'') {
            const size_t end = skipString(selector, pos);
            out += selector.substr(pos, end - pos);
            pos = end;
            continue;
        }
        if (c == '[') {
            const size_t close = matchClose(selector, pos + 1, '[', ']');
            const size_t end = close == std::string_view::npos ? selector.size() : close + 1;
            out += selector.substr(pos, end - pos);
            pos = end;
            continue;
        }
        if (c != ':') {
            out += c;
            ++pos;
            continue;
        }
        if (pos + 1 < selector.size() && selector[pos + 1] == ':') {
            // A pseudo-element: its name stays glued to the selector text before it.
            pos += 2;
            continue;
        }
        size_t after = pos + 1;
        const std::string name = lowered(detail::readIdent(selector, after));
        // A colon with no name after it is kept as ordinary text.
        if (name.empty()) {
            out += c;
            ++pos;
            continue;
        }
        if (after < selector.size() && selector[after] == '(') {
            const size_t close = matchClose(selector, after + 1, '(', ')');
            const std::string_view argument = selector.substr(after + 1, close == std::string_view::npos ? std::string_view::npos : close - after - 1);
            pos = close == std::string_view::npos ? selector.size() : close + 1;
            // Rebuilt around the reduced argument. If nothing remains of it the pseudo-class goes
            // as well, so "a:not(:hover)" becomes "a"; past the nesting limit it is dropped
            // unread.
            if (name == "not" || name == "is" || name == "has" || name == "where") {
                if (depth >= kMaxSelectorNesting)
                    continue;
                const std::string reduced(trimmed(baseSelectorListAt(argument, depth + 1)));
                if (!reduced.empty())
                    out += ":" + name + "(" + reduced + ")";
            } else if (isNthPseudo(name)) {
                // The argument, such as "2n+1", is a formula and not a selector, so it is copied
                // as it stands. Other functional pseudo-classes fall through and vanish.
                out += ":" + name + "(" + std::string(argument) + ")";
            }
            continue;
        }
        pos = after;
        // States and unknown names are left out here: "li:first-child:hover" becomes
        // "li:first-child".
        if (isStructuralPseudo(name))
            out += ":" + name;
    }
    std::string result(trimmed(out));
    // A selector made only of states applies to any element, so it becomes "*" instead of empty
    // text.
    return result.empty() ? "*" : result;
}

// Walks the selector much as baseSelectorAt does and appends the states in source order. Keep the
// two in step: a state gathered here has to be missing from the reduced selector, or it would be
// asked of the tree too.
void collectStatesAt(std::string_view selector, bool negated, std::vector<StateCondition>& out, int depth)
{
    const NameSet& states = stateNames();
    size_t pos = 0;
    while (pos < selector.size()) {
        const char c = selector[pos];
        if (c == '"' || c == '\'') {
            pos = skipString(selector, pos);
            continue;
        }
        if (c == '[') {
            const size_t close = matchClose(selector, pos + 1, '[', ']');
            pos = close == std::string_view::npos ? selector.size() : close + 1;
            continue;
        }
        if (c != ':') {
            ++pos;
            continue;
        }
        const bool doubled = pos + 1 < selector.size() && selector[pos + 1] == ':';
        pos += doubled ? 2 : 1;
        const std::string name = lowered(detail::readIdent(selector, pos));
        if (!doubled && pos < selector.size() && selector[pos] == '(') {
            const size_t close = matchClose(selector, pos + 1, '(', ')');
            const std::string_view argument = selector.substr(pos + 1, close == std::string_view::npos ? std::string_view::npos : close - pos - 1);
            pos = close == std::string_view::npos ? selector.size() : close + 1;
            const bool nested = name == "not" || name == "is" || name == "has" || name == "where";
            if (nested) {
                if (depth < kMaxSelectorNesting) {
                    for (const std::string& part : splitRuleSelectors(argument))
                        collectStatesAt(part, name == "not" ? true : negated, out, depth + 1);
                }
            } else if (states.contains(name)) {
                out.push_back({ name, negated });
            }
            continue;
        }
        if (states.contains(name))
            out.push_back({ name, negated });
    }
}

} // namespace

// Moves `pos` to the first character that is not part of the identifier. If there is none at
// `pos`, the view is empty and `pos` stays put.
std::string_view detail::readIdent(std::string_view text, size_t& pos)
{
    const size_t start = pos;
    while (pos < text.size() && isIdentChar(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

// Entries must be lower case, as callers lower a name before looking it up. A name listed here
// must not also be structural, or baseSelector would leave it in the selector.
const NameSet& stateNames()
{
    static const NameSet names{ "hover", "focus", "active", "focus-visible", "focus-within", "checked", "disabled", "enabled", "pressed", "dragging" };
    return names;
}

bool isNthPseudo(std::string_view name)
{
    // Tests prefixes, so longer names starting with one of these pass as well. The "last" forms
    // need their own entries because they do not begin with the shorter ones.
    return name.starts_with("nth-child") || name.starts_with("nth-last-child") || name.starts_with("nth-of-type") || name.starts_with("nth-last-of-type");
}

bool isStructuralPseudo(std::string_view name)
{
    // These depend on a node's place in the tree, so they stay in the selector. The array size is
    // written out and has to grow with the list.
    static constexpr std::array<std::string_view, 9> structural{ "first-child", "last-child", "only-child", "only-of-type", "first-of-type", "last-of-type", "empty", "root", "scope" };
    if (isNthPseudo(name))
        return true;
    for (const std::string_view entry : structural) {
        if (entry == name)
            return true;
    }
    return false;
}

StyleSheet parse(std::string_view text)
{
    StyleSheet sheet;
    // Comments go first because the block splitter does not know them and would count a brace
    // inside one. This string must stay alive while the handler runs, since the block views point
    // into it; the finished rules hold their own strings.
    const std::string stripped = stripComments(text);
    BlockHandler handler(sheet);
    handler(splitBlockViews(stripped), 0);
    return sheet;
}

std::string stripComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
            const size_t end = text.find("*/", pos + 2);
            if (end == std::string_view::npos)
                break;
            pos = end + 2;
            continue;
        }
        out += text[pos++];
    }
    return out;
}

// Copies the views into strings, so the result may outlive `text`. Comments are not stripped and
// at-rule bodies are not opened.
std::vector<detail::RawBlock> splitBlocks(std::string_view text)
{
    std::vector<detail::RawBlock> blocks;
    for (const BlockView& view : splitBlockViews(text))
        blocks.push_back({ std::string(view.selectorText), std::string(view.body), view.isAtRule, std::string(view.atPrelude) });
    return blocks;
}

// Splits at top-level commas only: "a, :is(b, c)" gives "a" and ":is(b, c)". Empty pieces are
// dropped, so "a,,b" gives two selectors.
std::vector<std::string> splitRuleSelectors(std::string_view text)
{
    std::vector<std::string> selectors;
    std::string current;
    detail::Nesting nesting;
    char quote = 0;
    const auto finish = [&] {
        const std::string_view selector = trimmed(current);
        if (!selector.empty())
            selectors.emplace_back(selector);
        current.clear();
    };
    for (size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (quote) {
            current += c;
            // Takes the escaped character along, so an escaped quote does not end the string.
            if (c == '\\' && pos + 1 < text.size())
                current += text[++pos];
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',' && nesting.atTop()) {
            finish();
            continue;
        }
        nesting.step(c);
        current += c;
    }
    // The last selector has no comma after it and is added here.
    finish();
    return selectors;
}

// Appends to `out` without clearing it; `negated` is the flag given to states outside any ":not".
void collectStates(std::string_view selector, bool negated, std::vector<StateCondition>& out) { collectStatesAt(selector, negated, out, 0); }

std::string baseSelector(std::string_view selector) { return baseSelectorAt(selector, 0); }

// Unlike baseSelector, this returns empty text when no part of the list restricts anything, so "*"
// gives "".
std::string baseSelectorList(std::string_view selectors) { return baseSelectorListAt(selectors, 0); }

// Keeps source order and repeated properties; which of them wins is settled when they are written
// to a node.
std::vector<Declaration> parseDeclarations(std::string_view body)
{
    std::vector<Declaration> declarations;
    const auto skipPastSemicolon = [&body](size_t from) {
        const size_t semicolon = body.find(';', from);
        return semicolon == std::string_view::npos ? body.size() : semicolon + 1;
    };
    size_t pos = 0;
    while (true) {
        while (pos < body.size() && isSpace(body[pos]))
            ++pos;
        if (pos >= body.size())
            break;
        const size_t stop = body.find_first_of(":;{}", pos);
        if (stop == std::string_view::npos)
            break;
        std::string name = lowered(trimmed(body.substr(pos, stop - pos)));
        // Text without a colon is skipped up to its semicolon: in "color; width: 5px" parsing
        // resumes at index 6 and still finds width. If no semicolon follows, the rest of the body
        // is dropped.
        if (name.empty() || body[stop] != ':') {
            pos = skipPastSemicolon(stop);
            continue;
        }
        // The value ends at a ";" outside strings and brackets, so "url(a;b)" and "';'" stay whole.
        size_t end = stop + 1;
        detail::Nesting nesting;
        while (end < body.size()) {
            const char c = body[end];
            if (c == '"' || c == '\'') {
                end = skipString(body, end);
                continue;
            }
            if (c == ';' && nesting.atTop())
                break;
            nesting.step(c);
            ++end;
        }
        end = std::min(end, body.size());
        std::string_view value = trimmed(body.substr(stop + 1, end - stop - 1));
        bool important = false;
        constexpr std::string_view marker = "!important";
        // Compared in lower case and only at the end of the value: "red !IMPORTANT" is 14
        // characters long, the marker 10, and the 4 that remain are trimmed to "red".
        if (value.size() >= marker.size() && lowered(value.substr(value.size() - marker.size())) == marker) {
            // Only the marker itself is cut: an earlier "!" (in a string, say) is part of the value.
            important = true;
            value = trimmed(value.substr(0, value.size() - marker.size()));
        }
        // Custom properties are stored without their dashes, so "--color" and "color" share one
        // name from here on.
        if (name.starts_with("--"))
            name.erase(0, 2);
        // An empty value, as in "color:;", is still recorded.
        declarations.push_back({ std::move(name), std::string(value), important });
        // Steps over the semicolon. When the value ran to the end this lies one past the body,
        // which the check at the top of the loop handles.
        pos = end + 1;
    }
    return declarations;
}

}
