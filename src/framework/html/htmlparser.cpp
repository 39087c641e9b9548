/*
 * Turns HTML text into a tree of HtmlNode objects in one forward scan, decoding character
 * references on the way. The loop in run() looks at the characters at m_pos and picks one reader,
 * which consumes its piece and moves m_pos on. Open elements sit on m_stack above the root, and
 * append() links a new node under the innermost one and indexes it. Script and style elements
 * found inside another element wait in m_hoisted until the scan ends, then go to the front of the
 * root's children. Past the depth bound the parser either flattens the tree or gives up, depending
 * on the entry point.
 */
#include "htmlnode.h"

#include <array>
#include <climits>

#include "framework/core/stringutils.h"

namespace {

// Elements that never hold children: readStartTag appends them without pushing them on the stack,
// so they need no end tag.
constexpr std::array<std::string_view, 13> voidElements{ "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr" };

// Start tags that end an open p: in "<p>a<div>b" the div becomes a sibling of the p, not its
// child.
constexpr std::array<std::string_view, 29> paragraphClosers{ "address", "article", "aside", "blockquote", "div", "dl", "fieldset", "footer", "form",
    "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "main", "nav", "ol", "p", "pre", "section", "table",
    "ul", "figure", "figcaption", "menu" };

// Elements whose text is kept in their own text field instead of in a text child.
constexpr std::array<std::string_view, 5> textOwningElements{ "script", "style", "title", "textarea", "option" };

// How many open elements one start tag may close implicitly.
constexpr int kMaxImpliedCloses = 32;

// Compares exactly, so names must already be lower case, as readName returns them.
template<size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view name)
{
    for (const std::string_view entry : set) {
        if (entry == name)
            return true;
    }
    return false;
}

// Independent of the locale. Vertical tab is not in the set, which is why readLong tests for it
// separately.
bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isTagChar(char c) { return isAsciiAlnum(c) || c == '-' || c == ':' || c == '_'; }

// White space, quotes, '=', '/' and '>' are not accepted, so a name ends in front of them.
bool isAttributeNameChar(char c)
{
    if (isAsciiAlnum(c))
        return true;
    switch (c) {
    case '#':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case ':':
    case '@':
    case '[':
    case ']':
    case '_':
        return true;
    default:
        return false;
    }
}

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters stay as they are.
void lowerInPlace(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

// Writes one to four bytes, the lead byte carrying the highest bits and each further byte six
// more. 0x20AC takes the three-byte branch and becomes E2 82 AC. The caller keeps the code within
// 0x10FFFF.
void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Value of a digit in base 10 or 16; the base itself for any other character.
int digitValue(char c, int base)
{
    const int value = stdext::hexDigitValue(c);
    return value >= 0 && value < base ? value : base;
}

// strtol's rules into a 32-bit value: leading C white space and a sign, in base 16 an optional
// "0x"; reading stops at the first non-digit. False without digits or on overflow.
bool readLong(std::string_view text, int base, int64_t& result)
{
    size_t pos = 0;
    while (pos < text.size() && (isSpace(text[pos]) || text[pos] == '\v'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The prefix is skipped only if a hex digit follows; otherwise the "0" itself is read as the
    // number and reading stops at the "x".
    if (base == 16 && pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') && digitValue(text[pos + 2], 16) < 16)
        pos += 2;
    int64_t value = 0;
    bool digits = false;
    for (; pos < text.size() && digitValue(text[pos], base) < base; ++pos) {
        value = value * base + digitValue(text[pos], base);
        digits = true;
        // Leaving here keeps the 64-bit value from overflowing on long digit runs. One more than
        // INT32_MAX passes for now, since it is valid with a minus sign.
        if (value > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (!digits)
        return false;
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    result = value;
    return true;
}

// Takes the text between '&' and ';'. Nothing is appended to out on failure, so the caller can
// still emit the '&' literally.
bool decodeReference(std::string_view name, std::string& out)
{
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (name == "nbsp")
        out += '\xA0';
    else if (name.starts_with('#')) {
        int64_t code = 0;
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        // For "#x41" the part "41" is read in base 16 and gives 65, the letter A. Zero, negative
        // values and codes above the Unicode range are refused.
        if (!readLong(name.substr(hex ? 2 : 1), hex ? 16 : 10, code) || code < 1 || code > 0x10FFFF)
            return false;
        appendUtf8(out, static_cast<uint32_t>(code));
    } else
        return false;
    return true;
}

// Parses one text once: run() uses up the position, the stack and the hoisted list, so each text
// needs its own instance.
class Parser
{
public:
    Parser(std::string_view text, bool refuseDeeper) :
        m_text(text), m_root(HtmlNode::create()), m_refuseDeeper(refuseDeeper)
    {
        m_root->tag = "root";
        // The root stays at the bottom of the stack for the whole scan, so current() is valid at
        // any time.
        m_stack.push_back(m_root);
    }

    HtmlNodePtr run()
    {
        while (m_pos < m_text.size() && !m_refused) {
            // The order of the tests matters: "<!--" also begins with "<!", so comments must be
            // recognised before declarations.
            if (m_text[m_pos] != '<')
                readText();
            else if (m_text.substr(m_pos, 4) == "<!--")
                readSpecial(HtmlNodeType::Comment, 4, "-->");
            else if (m_text.substr(m_pos, 2) == "<!")
                readSpecial(HtmlNodeType::Declaration, 2, ">");
            else if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/')
                readEndTag();
            else
                readStartTag();
        }
        if (m_refused)
            return nullptr;
        // Elements still open at the end of the text are already linked into the tree; dropping
        // them from the stack is all the closing they need.
        m_stack.resize(1);
        insertHoisted();
        return m_root;
    }

private:
    const HtmlNodePtr& current() const { return m_stack.back(); }

    // Advances pos past the accepted characters and returns them in lower case; the result is
    // empty, and pos unchanged, if the first one is not accepted.
    std::string readName(size_t& pos, bool (*accept)(char)) const
    {
        const size_t start = pos;
        while (pos < m_text.size() && accept(m_text[pos]))
            ++pos;
        std::string name(m_text.substr(start, pos - start));
        lowerInPlace(name);
        return name;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }

    // Plain text that follows plain text is merged into the existing node, and the node passed in
    // is then neither linked nor indexed. Expression nodes are never merged. An element must have
    // its tag and attributes before it comes here, because it is indexed at once.
    void append(const HtmlNodePtr& parent, const HtmlNodePtr& node)
    {
        if (node->type == HtmlNodeType::Text && !node->isExpression && !parent->children.empty()) {
            const HtmlNodePtr& last = parent->children.back();
            if (last->type == HtmlNodeType::Text && !last->isExpression) {
                last->text += node->text;
                return;
            }
        }
        // Must run before push_back, while back() is still the previous sibling.
        if (!parent->children.empty()) {
            node->previousSibling = parent->children.back();
            parent->children.back()->nextSibling = node;
        }
        node->parent = parent;
        parent->children.push_back(node);
        htmldetail::indexElement(*m_root, node);
    }

    void readSpecial(HtmlNodeType type, size_t openLength, std::string_view close)
    {
        const size_t start = m_pos + openLength;
        // Without a closing mark the rest of the input becomes the node's text and the scan ends.
        const size_t end = m_text.find(close, start);
        const HtmlNodePtr node = HtmlNode::create();
        node->type = type;
        node->text = std::string(m_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        append(current(), node);
        m_pos = end == std::string_view::npos ? m_text.size() : end + close.size();
    }

    void readEndTag()
    {
        size_t pos = m_pos + 2;
        const std::string name = readName(pos, isTagChar);
        const size_t close = m_text.find('>', pos);
        m_pos = close == std::string_view::npos ? m_text.size() : close + 1;
        // Closes open elements from the innermost outwards up to the one with this name. The size
        // test keeps the root from being popped.
        while (m_stack.size() > 1) {
            const bool matched = current()->tag == name;
            m_stack.pop_back();
            if (matched)
                break;
        }
    }

    // Tells whether a start tag implicitly ends the innermost open element, so that "<li>a<li>b"
    // gives two siblings. The tags not listed here stay open until an end tag.
    static bool closes(std::string_view open, std::string_view tag)
    {
        if (open == "p")
            return contains(paragraphClosers, tag);
        if (open == "li")
            return tag == "li";
        if (open == "dt" || open == "dd")
            return tag == "dt" || tag == "dd";
        if (open == "tr")
            return tag == "tr" || tag == "tbody" || tag == "thead" || tag == "tfoot";
        if (open == "th" || open == "td")
            return tag == "th" || tag == "td";
        if (open == "option")
            return tag == "option" || tag == "optgroup";
        if (open == "optgroup")
            return tag == "optgroup";
        return false;
    }

    // Stops on '>', on the '/' of "/>" or at the end of the text, and leaves that character for
    // readStartTag to consume.
    void readAttributes(HtmlNode& node)
    {
        while (true) {
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] == '>' || (m_text[m_pos] == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '>'))
                return;
            const std::string name = readName(m_pos, isAttributeNameChar);
            if (name.empty()) {
                // Skipping one unusable character guarantees progress; without it the loop would
                // never end on a stray quote, for instance.
                ++m_pos;
                continue;
            }
            skipSpace();
            // Stays empty for an attribute without '=', which is then stored with an empty value.
            std::string_view raw;
            if (m_pos < m_text.size() && m_text[m_pos] == '=') {
                ++m_pos;
                skipSpace();
                if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
                    const char quote = m_text[m_pos++];
                    const size_t end = m_text.find(quote, m_pos);
                    raw = m_text.substr(m_pos, end == std::string_view::npos ? std::string_view::npos : end - m_pos);
                    m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
                } else {
                    const size_t start = m_pos;
                    while (m_pos < m_text.size() && !isSpace(m_text[m_pos]) && m_text[m_pos] != '>' && m_text[m_pos] != '/')
                        ++m_pos;
                    raw = m_text.substr(start, m_pos - start);
                }
            }
            // Decoded only after the value's end was found, so a "&quot;" inside a quoted value
            // does not end it.
            std::string value = decodeHtmlEntities(raw);
            // Splits at white space, so " a  b " adds the classes "a" and "b". This has to happen
            // before value is moved into the attributes below.
            if (name == "class") {
                for (size_t i = 0; i < value.size();) {
                    while (i < value.size() && isSpace(value[i]))
                        ++i;
                    const size_t start = i;
                    while (i < value.size() && !isSpace(value[i]))
                        ++i;
                    if (i > start)
                        node.classes.emplace_back(value.substr(start, i - start));
                }
            }
            node.attributes[name] = std::move(value);
        }
    }

    void readStartTag()
    {
        ++m_pos;
        const std::string tag = readName(m_pos, isTagChar);
        // One tag can close several levels: an optgroup start tag inside "<optgroup><option>" ends
        // the option first and then the outer optgroup.
        for (int i = 0; i < kMaxImpliedCloses && m_stack.size() > 1 && closes(current()->tag, tag); ++i)
            m_stack.pop_back();

        const HtmlNodePtr node = HtmlNode::create();
        node->tag = tag;
        skipSpace();
        readAttributes(*node);
        bool selfClosing = false;
        // readAttributes stops at a '/' only when '>' follows, so this is the "/>" form, which
        // leaves any element without children.
        if (m_pos < m_text.size() && m_text[m_pos] == '/') {
            selfClosing = true;
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '>')
            ++m_pos;

        if (selfClosing || contains(voidElements, tag)) {
            append(current(), node);
        } else if (tag == "script" || tag == "style") {
            // The content is taken verbatim up to the end tag: no tags, references or "{{" are
            // interpreted in it. The element is never pushed, as its end tag is consumed here.
            const std::string close = "</" + tag + ">";
            const size_t end = m_text.find(close, m_pos);
            node->text = std::string(m_text.substr(m_pos, end == std::string_view::npos ? std::string_view::npos : end - m_pos));
            m_pos = end == std::string_view::npos ? m_text.size() : end + close.size();
            if (current() == m_root)
                append(m_root, node);
            else
                m_hoisted.push_back(node);
        } else if (m_stack.size() < kMaxHtmlDepth) {
            // The stack size counts the root too. Void, self-closing, script and style elements
            // were handled above and are not subject to the bound.
            append(current(), node);
            m_stack.push_back(node);
        } else if (m_refuseDeeper) {
            // The node is dropped, the loop in run() stops and the caller gets null instead of a
            // partial tree.
            m_refused = true;
        } else {
            // Below the depth bound an element still exists but holds no children; what would
            // have gone into it goes to the deepest open element.
            append(current(), node);
        }
    }

    void addPlainText(std::string_view text)
    {
        const HtmlNodePtr& parent = current();
        bool blank = true;
        for (const char c : text)
            blank = blank && isSpace(c);
        // White space alone never creates a node. It is kept only when it directly continues plain
        // text: in "a{{}} " the empty expression leaves no node, so the blank joins the "a".
        if (blank) {
            if (!parent->children.empty()) {
                const HtmlNodePtr& last = parent->children.back();
                if (last->type == HtmlNodeType::Text && !last->isExpression)
                    last->text += text;
            }
            return;
        }
        const HtmlNodePtr node = HtmlNode::create();
        node->type = HtmlNodeType::Text;
        node->text = std::string(text);
        append(parent, node);
    }

    void readText()
    {
        const size_t end = m_text.find('<', m_pos);
        const std::string_view raw = m_text.substr(m_pos, end == std::string_view::npos ? std::string_view::npos : end - m_pos);
        m_pos = end == std::string_view::npos ? m_text.size() : end;
        if (raw.empty())
            return;
        // References are decoded before the search for "{{", so "{{a &lt; b}}" yields the
        // expression "a < b". A literal '<' would have ended the text above.
        const std::string text = decodeHtmlEntities(raw);
        // These elements take the text whole, blanks and "{{" included.
        if (current()->type == HtmlNodeType::Element && contains(textOwningElements, current()->tag)) {
            current()->text += text;
            return;
        }
        const std::string_view view = text;
        size_t pos = 0;
        while (pos < view.size()) {
            const size_t open = view.find("{{", pos);
            if (open == std::string_view::npos) {
                addPlainText(view.substr(pos));
                return;
            }
            if (open > pos)
                addPlainText(view.substr(pos, open - pos));
            // An opening "{{" without its "}}" is ordinary text, braces included.
            const size_t close = view.find("}}", open + 2);
            if (close == std::string_view::npos) {
                addPlainText(view.substr(open));
                return;
            }
            std::string_view expression = view.substr(open + 2, close - open - 2);
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be
            // negative and be trimmed as well.
            while (!expression.empty() && static_cast<unsigned char>(expression.front()) <= 0x20)
                expression.remove_prefix(1);
            while (!expression.empty() && static_cast<unsigned char>(expression.back()) <= 0x20)
                expression.remove_suffix(1);
            if (!expression.empty()) {
                const HtmlNodePtr node = HtmlNode::create();
                node->type = HtmlNodeType::Text;
                node->isExpression = true;
                node->text = std::string(expression);
                append(current(), node);
            }
            pos = close + 2;
        }
    }

    // Puts the waiting elements, in document order, before the root's own children: hoisted s and
    // children a, b become s, a, b.
    void insertHoisted()
    {
        if (m_hoisted.empty())
            return;
        // They bypassed append() and so are not indexed yet. Being entered last, they follow the
        // elements indexed during the scan.
        for (const HtmlNodePtr& node : m_hoisted)
            htmldetail::indexElement(*m_root, node);
        HtmlNodeList children = std::move(m_hoisted);
        children.insert(children.end(), m_root->children.begin(), m_root->children.end());
        m_root->children = std::move(children);
        // All links are set anew, because the hoisted nodes have none and the former first child
        // now has a previous sibling.
        for (size_t i = 0; i < m_root->children.size(); ++i) {
            const HtmlNodePtr& node = m_root->children[i];
            node->parent = m_root;
            node->previousSibling = i > 0 ? m_root->children[i - 1] : HtmlNodeWeakPtr();
            node->nextSibling = i + 1 < m_root->children.size() ? m_root->children[i + 1] : HtmlNodeWeakPtr();
        }
    }

    // Only a view: the caller's text must stay alive until run() returns.
    std::string_view m_text;
    size_t m_pos = 0;
    HtmlNodePtr m_root;
    // Path from the root to the innermost open element, root first.
    HtmlNodeList m_stack;
    HtmlNodeList m_hoisted;
    bool m_refuseDeeper;
    // Set only with m_refuseDeeper; ends the scan.
    bool m_refused = false;
};

} // namespace

// Anything that is not a complete, known reference stays in the output as written, starting with
// its '&'.
std::string decodeHtmlEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Position of the next ";" at or after the scan position, kept so that a text full of "&"
    // without ";" is decoded in one pass.
    size_t semicolon = 0;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '&') {
            out += text[pos];
            continue;
        }
        // Searches again only once the scan has passed the last ";" found. After a search without
        // result the value stays npos and no further search is made.
        if (semicolon != std::string_view::npos && semicolon <= pos)
            semicolon = text.find(';', pos + 1);
        // On failure only the '&' is consumed. In "&&amp;" the first try sees the name "&amp" and
        // fails, the second sees "amp", and the result is "&&".
        if (semicolon == std::string_view::npos || semicolon == pos + 1 || !decodeReference(text.substr(pos + 1, semicolon - pos - 1), out)) {
            out += '&';
            continue;
        }
        pos = semicolon;
    }
    return out;
}

// Never returns null: elements past the depth bound are kept but flattened.
HtmlNodePtr parseHtml(std::string_view text) { return Parser(text, false).run(); }

// Returns null as soon as an element would have to be opened past the depth bound.
HtmlNodePtr parseHtmlWithinDepth(std::string_view text) { return Parser(text, true).run(); }
