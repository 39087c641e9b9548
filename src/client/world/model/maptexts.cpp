/*
 * Holds the map's floating texts and ends description batches. New texts are queued on
 * g_mapDispatcher, where a text already at that position gets the chance to absorb them before
 * they join a list. Closing the outermost description scope flushes the minimap squares, drops
 * emptied tiles and queues the removal of mode 0 static texts on the cleaned squares. The remove
 * and clean functions change the lists at once, without queueing.
 */
#include <algorithm>
#include <tuple>

#include "client/data/gameconfig.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/map.h"
#include "client/world/model/statictext.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"

namespace {

// A text that follows a young one at the same spot starts up to this many pixels lower.
constexpr int FOLLOWING_TEXT_DROP = 12;

// The list changes run on g_mapDispatcher, which owns the text lists.
template<typename T>
void eraseByIdentity(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& text)
{
    // Compares pointers, so an equal text in another object stays. A text that has already gone is
    // ignored.
    const auto it = std::find(list.begin(), list.end(), text);
    if (it != list.end())
        list.erase(it);
}

} // namespace

Map::DescriptionScope::DescriptionScope() { g_map.beginDescription(); }

Map::DescriptionScope::~DescriptionScope() { g_map.endDescription(); }

void Map::beginDescription()
{
    if (m_descriptionDepth++ == 0)
        onTileThingLuaCallbackChanged();
}

void Map::endDescription()
{
    // Scopes nest: going from depth 2 to 1 stops here, and the step from 1 to 0 does the work for
    // all of them.
    if (--m_descriptionDepth > 0)
        return;
    m_batchingDescription = false;
    flushMinimapSquare();
    flushMinimapSquares();
    dropEmptiedTiles();
    if (m_cleanedSquares.empty())
        return;
    // A copy of the exact size: the list keeps its room for the next description.
    dropPlainTexts(std::vector<SquareRun>(m_cleanedSquares.begin(), m_cleanedSquares.end()));
    m_cleanedSquares.clear();
}

void Map::dropPlainTexts(std::vector<SquareRun> squares)
{
    g_mapDispatcher.addEventEx("Event", [this, runs = std::move(squares)]() mutable {
        const auto plain = [](const StaticTextPtr& text) { return text->getMessageMode() == 0; };
        // With no mode 0 text in the list, the sort and merge below are skipped.
        if (std::none_of(m_staticTexts.begin(), m_staticTexts.end(), plain))
            return;
        const auto runBefore = [](const SquareRun& a, const SquareRun& b) { return std::tie(a.z, a.x, a.y) < std::tie(b.z, b.x, b.y); };
        // Sorted by column and merged where they overlap: the last run starting at or before a
        // square is the only one of its column that can hold it.
        std::sort(runs.begin(), runs.end(), runBefore);
        // Index of the last merged run. In one column, 5 to 8 and 7 to 10 become 5 to 10; endY is
        // exclusive, so runs that merely touch join too.
        size_t kept = 0;
        for (size_t i = 1; i < runs.size(); ++i) {
            SquareRun& last = runs[kept];
            if (runs[i].z == last.z && runs[i].x == last.x && runs[i].y <= last.endY)
                last.endY = std::max(last.endY, runs[i].endY);
            else
                runs[++kept] = runs[i];
        }
        // An empty list would give a size of 1 from kept + 1, hence the minimum.
        runs.resize(std::min(runs.size(), kept + 1));
        std::erase_if(m_staticTexts, [&](const StaticTextPtr& text) {
            if (!plain(text))
                return false;
            const Position& pos = text->getPosition();
            const SquareRun square{ pos.x, pos.y, pos.y + 1, pos.z };
            // Finds the first run starting after the square, so the one before it is the
            // candidate. For a run from 5 to 10, a text at y 7 is dropped and one at y 10 stays.
            const auto after = std::upper_bound(runs.begin(), runs.end(), square, runBefore);
            if (after == runs.begin())
                return false;
            const SquareRun& run = *std::prev(after);
            return run.z == pos.z && run.x == pos.x && pos.y < run.endY;
        });
    });
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& pos)
{
    if (!g_app.isDrawingTexts() || !text)
        return;
    g_mapDispatcher.addEvent([this, text, pos] {
        AnimatedTextPtr lastAtPosition;
        for (const auto& other : m_animatedTexts) {
            if (other->getPosition() != pos)
                continue;
            lastAtPosition = other;
            if (other->merge(text)) {
                text->onAppear(pos);
                return;
            }
        }

        if (lastAtPosition) {
            const int64_t elapsed = g_clock.millis() - lastAtPosition->getStartTime();
            const int duration = g_gameConfig.getAnimatedTextDuration();
            int y = lastAtPosition->getOffset().y;
            // The drop shrinks to nothing over the first quarter of the duration. With 1000 ms and
            // 100 ms elapsed, 12 - 4.8 gives 7 pixels; the cap below stops a quick series from
            // sinking further and further.
            if (elapsed < duration * 0.25)
                y += static_cast<int>(FOLLOWING_TEXT_DROP - static_cast<double>(elapsed) * 48 / duration);
            text->setOffset(Point(lastAtPosition->getOffset().x, std::min(y, FOLLOWING_TEXT_DROP)));
        }

        m_animatedTexts.push_back(text);
        text->onAppear(pos);
    });
}

void Map::addStaticText(const StaticTextPtr& text, const Position& pos)
{
    if (!g_app.isDrawingTexts() || !text)
        return;
    g_mapDispatcher.addEvent([this, text, pos] {
        for (const auto& other : m_staticTexts) {
            if (other->getPosition() == pos && other->addMessage(text->getName(), text->getMessageMode(), text->getFirstMessage()))
                return;
        }
        // The position is set just for a text that enters the list; a merged one hands over its
        // message and is dropped.
        text->setPosition(pos);
        m_staticTexts.push_back(text);
    });
}

void Map::removeStaticText(const StaticTextPtr& text)
{
    eraseByIdentity(m_staticTexts, text);
}

void Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    eraseByIdentity(m_animatedTexts, text);
}

void Map::cleanTexts()
{
    m_animatedTexts.clear();
    m_staticTexts.clear();
}
