#pragma once

#include <string>
#include <string_view>

// Editors may put it in front of UTF-8 text; the parser skips it there.
inline constexpr std::string_view ZTML_UTF8_BOM = "\xEF\xBB\xBF";

// The one escaping scheme of ZTML text, for values and tags in double quotes. Inside the quotes
// a backslash starts an escape: \\ \" \' \t \n, and \x with two hexadecimal digits for any
// byte; a backslash before anything else stands for itself.

// The text in double quotes, every byte that a line of plain text cannot carry escaped (line
// ends, control characters, bytes that are not UTF-8), and ":" too when `escapeColons` is set.
std::string ztmlQuoted(std::string_view text, bool escapeColons = false);

// The text between the quotes with its escapes replaced, in one pass from left to right.
std::string ztmlUnescaped(std::string_view inner);

// Whether the text can stand in a file as it is: UTF-8 without control characters, tabs and
// carriage returns aside, and line ends when `lines` is set (a settings file holding anything
// else is refused when it is read).
bool ztmlIsPlainText(std::string_view text, bool lines = false);
