#pragma once

#include "framework/ztml/declarations.h"

// Widgets whose styles come out the same hold one tree between them: a list of thousands of
// alike widgets keeps (and frees) one style instead of one per widget. A tree handed out here
// is never changed again; a widget that changes its style takes a new tree.
namespace UISharedStyles {

// The tree that stands for `style` (a tree no one changes any more): an earlier tree of the
// same content when one is alive, else `style` itself, kept for the next ones.
ZTMLNodePtr share(const ZTMLNodePtr& style);

// What merging `other` into a copy of `base` (which may be null) gives, with base's tag and
// source kept. `base` must be a tree no one changes any more; so is the result. Throws as
// merging throws, leaving nothing changed.
ZTMLNodePtr merged(const ZTMLNodePtr& base, const ZTMLNodePtr& other);

// For tests: trees alive in the cache, and every entry it holds.
size_t liveCount();
size_t entryCount();

}
