#pragma once

#include "framework/core/blockcache.h"

class Item;

// Items come and go by the hundred with every map description: they and their control blocks
// take their blocks from one cache.
using ItemBlockCache = BlockCache<Item>;
template<typename T>
using ItemBlockAllocator = BlockAllocator<T, Item>;
