// URLs of g_http's requests and the Location headers of their redirects: the input is a URL,
// then, after the part separator, a Location seen from it. A URL that parses gives parts that,
// joined again, parse the same and that a request line and a Host header can carry (no control
// byte, no blank); a relative Location resolves to a URL on the same origin, so that a redirect
// can only leave the server by naming another one.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/net/httpurl.h"
#include "fuzzsupport.h"

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a reference begins with a scheme (a letter, then letters, digits, "+", "-" or ".", then
// ":"), which makes it absolute; anything else is relative to the URL it was seen from.
bool namesScheme(std::string_view reference)
{
    if (reference.empty() || !isAsciiLetter(reference[0]))
        return false;
    for (const char c : reference.substr(1)) {
        if (c == ':')
            return true;
        if (!isAsciiLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool carriesRaw(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    }
    return true;
}

void checkParts(const std::string& url, const HttpUrl& parts)
{
    if (!carriesRaw(parts.origin) || !carriesRaw(parts.path))
        fuzzsupport::fail("'" + url + "' gave parts that a request cannot carry: '" + parts.origin + "', '" + parts.path + "'");
    if (parts.scheme != "http" && parts.scheme != "https")
        fuzzsupport::fail("'" + url + "' gave the scheme '" + parts.scheme + "'");
    const std::string prefix = parts.scheme + "://";
    if (!parts.origin.starts_with(prefix) || parts.origin.size() == prefix.size()
        || parts.origin.find_first_of("/?#", prefix.size()) != std::string::npos)
        fuzzsupport::fail("'" + url + "' gave the origin '" + parts.origin + "'");
    if (!parts.path.starts_with('/') || parts.path.find('#') != std::string::npos)
        fuzzsupport::fail("'" + url + "' gave the path '" + parts.path + "'");

    HttpUrl again;
    if (!parseHttpUrl(parts.origin + parts.path, again) || again.scheme != parts.scheme || again.origin != parts.origin
        || again.path != parts.path)
        fuzzsupport::fail("the parts of '" + url + "', joined again, do not parse the same");
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = fuzzsupport::splitParts(data, size, 2);
    const std::string url(parts[0]);
    HttpUrl base;
    if (!parseHttpUrl(url, base))
        return 0;
    checkParts(url, base);
    if (parts.size() < 2)
        return 0;

    const std::string location(parts[1]);
    const std::string resolved = resolveHttpLocation(base, location);
    HttpUrl target;
    const bool parsed = parseHttpUrl(resolved, target);
    if (parsed)
        checkParts(resolved, target);
    if (namesScheme(location) || location.starts_with("//"))
        return 0;
    if (!parsed || target.origin != base.origin)
        fuzzsupport::fail("the relative Location '" + location + "' seen from '" + url + "' resolves to '" + resolved + "', off the origin");
    return 0;
}
