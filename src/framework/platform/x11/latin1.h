#pragma once

#include <string>
#include <string_view>

namespace x11 {

std::string latin1ToUtf8(std::string_view text);
// Characters outside Latin-1, and broken sequences, become '?'.
std::string utf8ToLatin1(std::string_view text);

}
