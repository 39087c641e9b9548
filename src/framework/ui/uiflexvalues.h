#pragma once

#include <string_view>

#include "framework/ui/uiwidget.h"

// The value syntaxes of the flex style properties. Keyword tables lower-case their text but do
// not trim it; a word they do not know gives the property's initial code (stretch for
// "align-self").
namespace uistyle {

FlexDirection translateFlexDirection(std::string_view keyword);
FlexWrap translateFlexWrap(std::string_view keyword);
JustifyContent translateJustifyContent(std::string_view keyword);
AlignItems translateAlignItems(std::string_view keyword);
AlignContent translateAlignContent(std::string_view keyword);
AlignSelf translateAlignSelf(std::string_view keyword);

// "10px", "10", "normal" or empty; read leniently, so a text without digits gives 0.
int parseGapLength(std::string_view text);

// "auto", "content", "50%", "12px" or a bare number; anything else counts as auto.
FlexBasis parseFlexBasis(std::string_view text);

// The whole text as a number (C library conversions); false when it is empty or anything is
// left over, and `value` is then unchanged.
bool parseWholeFloat(std::string_view text, float& value);
bool parseWholeInt(std::string_view text, int& value);

}
