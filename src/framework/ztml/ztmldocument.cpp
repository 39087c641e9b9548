/*
 * Reads a file or stream into a tree and writes a tree back as text: the file overload resolves
 * the name, loads the data and hands it to the stream overload, where a ZTMLParser fills the new
 * document.
 */
#include "framework/ztml/ztmldocument.h"

#include <sstream>

#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmlemitter.h"
#include "framework/ztml/ztmlparser.h"

namespace {
struct SharedDocument : ZTMLDocument
{ };
}

ZTMLDocumentPtr ZTMLDocument::create() { return std::make_shared<SharedDocument>(); }

ZTMLDocumentPtr ZTMLDocument::parse(const std::string& fileName, const ZTMLVariableMap& variables)
{
    const std::string path = g_resources.resolvePath(fileName);
    std::stringstream in;
    g_resources.readFileStream(path, in);
    return parse(in, path, variables);
}

ZTMLDocumentPtr ZTMLDocument::parse(std::istream& in, std::string_view source, const ZTMLVariableMap& variables)
{
    ZTMLDocumentPtr document = create();
    // Set before parsing, because a ZTMLException built from the document takes its source name
    // from here.
    document->setSource(source);
    ZTMLParser parser(document, in, variables);
    parser.parse();
    return document;
}

// Depth -1 leaves the root's own line out; a document without children gives a lone line end.
std::string ZTMLDocument::emit() const { return ZTMLEmitter::emitNode(*this, -1) + "\n"; }
