#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "framework/ztml/declarations.h"

// Reads one ZTML text into a document; lives for one ZTMLDocument::parse call.
class ZTMLParser
{
public:
    ZTMLParser(ZTMLDocumentPtr document, std::istream& in, const ZTMLVariableMap& variables);

    // Throws ZTMLException on malformed text; variable errors are logged and parsing goes on.
    void parse();

    // Trims, then drops one pair of enclosing double quotes or apostrophes; escapes stay.
    static std::string unquote(std::string text);

private:
    std::string getLine();
    bool atEnd();
    int getLineDepth(const std::string& line, bool insideBlock);
    void parseLine(const std::string& line);
    void parseNode(const std::string& text);
    std::string readTextBlock();

    void resolveVariables(const ZTMLNodePtr& node, const ZTMLVariableMap& scope, ZTMLDocument* document);
    // (is a reference, its value when it resolved)
    static std::pair<bool, std::optional<std::string>> resolveReference(const std::string& text, const ZTMLVariableMap& scope);
    static std::optional<std::string> resolveVariable(std::string name, const ZTMLVariableMap& scope);

    int m_currentDepth{ 0 };
    int m_line{ 0 };
    ZTMLDocumentPtr m_document;
    ZTMLNodePtr m_currentParent;
    ZTMLNodePtr m_previousNode;
    std::unordered_map<const ZTMLNode*, ZTMLNodePtr> m_parentMap;
    std::istream& m_in;
    const ZTMLVariableMap& m_variables;
    // A line read past the end of a text block, handed out again by the next getLine.
    std::string m_pushedBackLine;
    bool m_hasPushedBackLine{ false };
};
