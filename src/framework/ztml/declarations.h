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

// The one bound that reading, writing and copying share, so that whatever is read can be
// written: a document root's children are at level 1, and no node may lie deeper than
// ZTML_MAX_DEPTH.
inline constexpr bool ztmlTooDeep(int level) { return level > ZTML_MAX_DEPTH; }
