#pragma once

#include <string>

// The parts of an http or https URL that a request is made of. Any thread.
struct HttpUrl
{
    // Lower case: "http" or "https".
    std::string scheme;
    // "scheme://authority", what the library's client takes.
    std::string origin;
    // From a slash, query included, without the fragment.
    std::string path;
};

// False for anything but an http or https URL with an authority.
bool parseHttpUrl(const std::string& url, HttpUrl& out);

// The absolute URL a Location header names, seen from the URL that answered it.
std::string resolveHttpLocation(const HttpUrl& base, const std::string& location);
