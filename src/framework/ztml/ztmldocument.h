#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "framework/ztml/declarations.h"
#include "framework/ztml/ztmlnode.h"

// The root of a parsed or built tree; its source is the name the text was parsed under.
class ZTMLDocument : public ZTMLNode
{
public:
    static ZTMLDocumentPtr create();

    // Reads the file through the virtual file system; the file layer's errors propagate unchanged.
    static ZTMLDocumentPtr parse(const std::string& fileName, const ZTMLVariableMap& variables = {});
    // Throws ZTMLException on malformed text.
    static ZTMLDocumentPtr parse(std::istream& in, std::string_view source, const ZTMLVariableMap& variables = {});

    std::string emit() const override;

    // The definitions made at the document's top level while parsing.
    const ZTMLVariableMap& globalVariables() const { return m_globalVariables; }

protected:
    ZTMLDocument() = default;

private:
    friend class ZTMLParser;

    ZTMLVariableMap m_globalVariables;
};
