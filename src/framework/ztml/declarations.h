#pragma once

#include <memory>
#include <string>
#include <unordered_map>

class ZTMLNode;
class ZTMLDocument;
class ZTMLParser;
class ZTMLEmitter;
class ZTMLException;

using ZTMLNodePtr = std::shared_ptr<ZTMLNode>;
using ZTMLDocumentPtr = std::shared_ptr<ZTMLDocument>;

// Variable name to value text; the outermost scope handed to the parser.
using ZTMLVariableMap = std::unordered_map<std::string, std::string>;

// Every recursive walk over a tree (parsing, variable resolution, emitting, cloning,
// merging) stops at this many levels, so a hostile document cannot exhaust the stack.
inline constexpr int ZTML_MAX_DEPTH = 256;
