/*
 * Builds the text of ZTML errors once, in the constructor, from the source name of a node or
 * document, the line if known, and the message.
 */
#include "framework/ztml/ztmlexception.h"

#include "framework/ztml/ztmldocument.h"

namespace {

std::string compose(std::string_view source, std::string_view message, int line)
{
    std::string text = "ZTML error";
    if (!source.empty()) {
        text += " in '";
        text += source;
        text += "'";
        if (line >= 0)
            text += " at line " + std::to_string(line);
    }
    text += ": ";
    text += message;
    return text;
}

}

ZTMLException::ZTMLException(const ZTMLNode& node, std::string_view message) :
    m_text(compose(node.source(), message, -1))
{ }

ZTMLException::ZTMLException(const ZTMLDocumentPtr& document, std::string_view message, int line) :
    m_text(compose(document ? std::string_view(document->source()) : std::string_view(), message, line))
{ }

std::string ztmlDepthError() { return "nesting depth exceeds " + std::to_string(ZTML_MAX_DEPTH) + " levels"; }
