#include "framework/net/httpurl.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace {

// Bytes a request line or a Host header never carries raw: a server that finds one there may
// read the rest as another header or another request.
bool isControlOrSpace(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// A reference that begins with a scheme (a letter, then letters, digits, "+", "-" or ".", then
// ":") is absolute; any other is relative to the URL it was seen from, whatever its query holds.
bool beginsWithScheme(std::string_view reference)
{
    if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference[0])))
        return false;
    const auto end = std::find_if_not(reference.begin() + 1, reference.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return end != reference.end() && *end == ':';
}

} // namespace

bool parseHttpUrl(const std::string& url, HttpUrl& out)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return false;
    std::string scheme = url.substr(0, schemeEnd);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return false;
    const auto authorityStart = schemeEnd + 3;
    auto pathStart = url.find_first_of("/?#", authorityStart);
    if (pathStart == std::string::npos)
        pathStart = url.size();
    if (pathStart == authorityStart)
        return false;
    const std::string_view authority(url.data() + authorityStart, pathStart - authorityStart);
    if (std::any_of(authority.begin(), authority.end(), isControlOrSpace))
        return false;
    // Always from a slash, without the fragment; what a request target cannot hold raw is
    // percent-encoded, as browsers do.
    const size_t pathFrom = pathStart < url.size() && url[pathStart] == '/' ? pathStart + 1 : pathStart;
    std::string path = "/";
    for (const char c : std::string_view(url).substr(pathFrom, url.find('#', pathFrom) - pathFrom)) {
        if (isControlOrSpace(c)) {
            constexpr char HEX[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            path += '%';
            path += HEX[byte >> 4];
            path += HEX[byte & 15];
        } else {
            path += c;
        }
    }
    out.scheme = std::move(scheme);
    out.origin = out.scheme + "://" + std::string(authority);
    out.path = std::move(path);
    return true;
}

std::string resolveHttpLocation(const HttpUrl& base, const std::string& location)
{
    if (beginsWithScheme(location))
        return location;
    if (location.starts_with("//"))
        return base.scheme + ":" + location;
    if (location.starts_with("/"))
        return base.origin + location;
    std::string dir = base.path.substr(0, base.path.find('?'));
    dir.erase(dir.rfind('/') + 1);
    return base.origin + dir + location;
}
