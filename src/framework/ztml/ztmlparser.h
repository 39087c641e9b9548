#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ztml/declarations.h"
#include "framework/ztml/ztmlnode.h"

// Reads one ZTML text into a document; lives for one ZTMLDocument::parse call.
class ZTMLParser
{
public:
    ZTMLParser(ZTMLDocumentPtr document, std::istream& in, const ZTMLVariableMap& variables);
    ~ZTMLParser();

    // Throws ZTMLException on malformed text; variable errors are logged and parsing goes on.
    void parse();

    // Trims, then drops one pair of enclosing double quotes or apostrophes; escapes stay.
    static std::string unquote(std::string text);
    // Whether a node's trimmed value is read as inline list items.
    static bool isInlineList(std::string_view value) { return value.size() >= 2 && value.front() == '[' && value.back() == ']'; }
    // Whether a line's tag ends at its first colon followed by a blank or a tab instead of its first colon.
    static bool isLink(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }
    // The variable a value refers to ("$name" or "$&name" once trimmed), empty when it refers to none.
    static std::string_view referencedName(std::string_view value);

    // Names visited by variable resolution on the calling thread so far: what resolving costs,
    // counted for tests and benchmarks.
    static uint64_t resolutionSteps();

private:
    // The text is read whole, then scanned as views into it.
    void readAll();
    std::string_view getLine();
    bool atEnd() const { return m_pos >= m_text.size(); }
    int getLineDepth(std::string_view line, bool insideBlock);
    void parseLine(std::string_view line);
    void parseNode(std::string_view text);
    std::string readTextBlock();
    // "<source>:<line>", the source a node reports.
    std::string sourceOf(int line) const;
    // addChild for a line at the current depth.
    void addToParent(ZTMLNode& parent, const ZTMLNodePtr& node);

    class Scope;
    void resolveVariables(const ZTMLNodePtr& node, Scope& scope, ZTMLDocument* document);

    int m_currentDepth{ 0 };
    int m_line{ 0 };
    ZTMLDocumentPtr m_document;
    // The parent of the lines at each depth up to the current one; null where a line may not go.
    std::vector<ZTMLNode*> m_parents;
    ZTMLNodePtr m_previousNode;
    std::istream& m_in;
    const ZTMLVariableMap& m_variables;
    std::string m_text;
    size_t m_pos{ 0 };
    // The children of the parents of m_parents that have many, by tag, while their lines are read;
    // released before the document they point into.
    std::vector<std::unique_ptr<ZTMLNode::ChildIndex>> m_childIndexes;
};
