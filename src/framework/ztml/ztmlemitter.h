#pragma once

#include <string>

#include "framework/ztml/declarations.h"

// Writes nodes in ZTML text form. Values are written as ZTMLNode::value() gives them, without
// quotes or escapes, except one that would read back as an inline list: that one goes in double
// quotes, and when their escapes cannot hold it the node is refused with a ZTMLException.
class ZTMLEmitter
{
public:
    // depth -1 writes only the children (a document root); throws ZTMLException past ZTML_MAX_DEPTH.
    static std::string emitNode(const ZTMLNode& node, int depth);

private:
    static void emitTo(std::string& out, const ZTMLNode& node, int depth);
    static void emitValue(std::string& out, const ZTMLNode& node, int depth);
};
