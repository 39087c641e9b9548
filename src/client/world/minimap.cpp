/*
 * Stores no blocks: lookups return null or a default tile, the loads report false, and cleaning
 * and saving do nothing. Only MinimapBlock works on data, storing tiles and keeping the marks for
 * its texture and for modification.
 */
#include "client/world/minimap.h"

Minimap g_minimap;

void MinimapBlock::updateTile(int x, int y, const MinimapTile& tile)
{
    MinimapTile& stored = getTile(x, y);
    // Only a colour change outdates the texture, while any store, even of an identical tile, marks
    // the block modified.
    if (stored.color != tile.color)
        m_textureOutdated = true;
    stored = tile;
    m_modified = true;
}

void MinimapBlock::updateTexture(bool, bool) { m_textureOutdated = false; }

void Minimap::init() { }
void Minimap::terminate() { clean(); }
void Minimap::clean() { }
MinimapBlockPtr Minimap::getBlock(const Position&) { return nullptr; }
MinimapBlockPtr Minimap::getBlockLocked(const Position&) { return nullptr; }
MinimapBlockPtr Minimap::findBlock(const Position&) const { return nullptr; }
bool Minimap::hasBlock(const Position&) const { return false; }
void Minimap::updateTile(const Position&, const TilePtr&) { }
MinimapTile Minimap::getTile(const Position&) const { return {}; }
Point Minimap::getTilePoint(const Position&, const Rect&, const Position&, float) { return { -1, -1 }; }
bool Minimap::loadImage(const std::string&, const Position&, float) { return false; }
void Minimap::saveImage(const std::string&, const Rect&) { }
bool Minimap::loadZtmm(const std::string&) { return false; }
void Minimap::saveZtmm(const std::string&) { }
