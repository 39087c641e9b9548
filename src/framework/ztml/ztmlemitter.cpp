#include "framework/ztml/ztmlemitter.h"

#include "framework/core/exception.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

std::string ZTMLEmitter::emitNode(const ZTMLNode& node, int depth)
{
    std::string out;
    emitTo(out, node, depth);
    return out;
}

void ZTMLEmitter::emitTo(std::string& out, const ZTMLNode& node, int depth)
{
    if (ztmlTooDeep(depth + 1))
        throw ZTMLException(node, ztmlDepthError());

    if (depth >= 0) {
        out.append(2 * static_cast<size_t>(depth), ' ');
        if (node.tag().empty()) {
            out += '-';
        } else {
            out += node.tag();
            if (node.hasValue() || node.isUnique() || node.isNull())
                out += ':';
        }

        if (node.isNull()) {
            out += " ~";
        } else if (node.hasValue()) {
            out += ' ';
            emitValue(out, node.value(), depth);
        }
    }

    bool first = true;
    for (const auto& child : node.m_children) {
        if (!first || depth != -1)
            out += '\n';
        first = false;
        emitTo(out, *child, depth + 1);
    }
}

void ZTMLEmitter::emitValue(std::string& out, const std::string& value, int depth)
{
    if (value.find('\n') == std::string::npos) {
        out += value;
        return;
    }

    const size_t n = value.size();
    if (n >= 2 && value[n - 1] == '\n' && value[n - 2] == '\n')
        out += "|+";
    else if (value[n - 1] == '\n')
        out += '|';
    else
        out += "|-";

    const size_t indent = 2 * (static_cast<size_t>(depth) + 1);
    size_t start = 0;
    while (start < n) {
        size_t end = value.find('\n', start);
        if (end == std::string::npos)
            end = n;
        out += '\n';
        out.append(indent, ' ');
        out.append(value, start, end - start);
        start = end + 1;
    }
}
