#pragma once

#include "cssparser.h"
#include "htmlnode.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The HTML id of the widget built for a node, or nothing when the node has no widget (the
// cascade then leaves the node alone).
using HtmlWidgetIdResolver = std::function<std::optional<std::string>(const HtmlNode& node)>;

namespace css {

// Applies every rule of a sheet to the nodes below a document's top node. Throws
// std::bad_weak_ptr when the top node is gone.
void applyStyleSheet(const HtmlNodeWeakPtr& root, const StyleSheet& sheet, const HtmlWidgetIdResolver& widgetIdOf);

}

// Passes one declaration of `node` down to its descendants that have no stronger value.
void inheritDeclaration(const std::string& source, HtmlNode& node, const std::string& stateKey, const std::string& property, const std::string& value);

// Whether a property passes from an element to its descendants; one leading "*" is ignored.
bool isInheritedProperty(std::string_view property);
