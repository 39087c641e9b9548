#pragma once

#include <string>
#include <string_view>

#include "framework/core/exception.h"
#include "framework/ztml/declarations.h"

// Keeps the base message empty: the composed text names the source (and line) of the failure.
class ZTMLException : public stdext::exception
{
public:
    ZTMLException(const ZTMLNode& node, std::string_view message);
    // line < 0 leaves the line number out (the input could not be read at all).
    ZTMLException(const ZTMLDocumentPtr& document, std::string_view message, int line);

    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// The message of a tree that passes ztmlTooDeep.
std::string ztmlDepthError();
