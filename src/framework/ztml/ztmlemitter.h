#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "framework/ztml/declarations.h"

// Writes nodes in ZTML text form, so that the text reads back as the same tree: the same tags,
// flags and values (ZTMLNode::value()). A tag or value goes bare where it reads back bare, a
// multi-line value as a text block where the block reads back, anything else in double quotes
// with escapes. What no text can say (see whyNotWritable) is written as near as it goes.
class ZTMLEmitter
{
public:
    // depth -1 writes only the children (a document root); throws ZTMLException past ZTML_MAX_DEPTH.
    static std::string emitNode(const ZTMLNode& node, int depth);

    // Why the node and its subtree, at `level` below a document root (its children are at 1),
    // would not read back as they are once written; empty when they would.
    static std::string whyNotWritable(const ZTMLNode& node, int level);

private:
    // What the line of a value may hold besides the value.
    struct Line
    {
        bool colons;
        bool endingColon;
    };

    // `sideBySide`: a definition among others with its tag, written without its separator.
    static void emitTo(std::string& out, const ZTMLNode& node, int depth, bool sideBySide = false);
    static std::unordered_set<std::string_view> repeatedDefinitions(const ZTMLNode& parent);
    // The value's written form: bare, in quotes, or a block marker and its lines.
    static std::string writtenValue(const ZTMLNode& node, int depth, Line line);
};
