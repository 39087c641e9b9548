/*
 * Searches for walking routes over map squares in three ways: an A* that answers at once, a cost
 * flood that runs on the worker pool, and a flood that records each square it reaches. All three
 * share the neighbour walk and the min-heap. A table local to each search owns its nodes, while
 * the heap and the prev links hold plain pointers into it, so no entry may be erased before the
 * route has been read back. The background search takes its live tiles from a request filled on
 * the logic thread, reads other squares from the minimap, and hands its result back through
 * g_dispatcher.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include <asio/post.hpp>

#include "client/data/gameconfig.h"
#include "client/world/model/creature.h"
#include "client/world/model/map.h"
#include "client/world/minimap/minimap.h"
#include "client/world/model/tile.h"
#include "framework/core/cast.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stringutils.h"
#include "framework/core/workerpool.h"

namespace {

// Never reached by a real path; a prepared node left at 0 can never be improved, so it is never entered.
constexpr float UNREACHED_COST = 10000000.0f;
// The loop tests --budget > 0, so at most 49999 nodes leave the heap; a node taken again through a
// stale entry counts again.
constexpr int ASYNC_BUDGET = 50000;
// Added to the straight distance from start to goal: with the two 20 squares apart, a node more
// than 10020 from the goal is taken but not expanded.
constexpr int ASYNC_DISTANCE_MARGIN = 10000;
// Compared with the count a square already has: past this, no cheaper way to that square is
// accepted.
constexpr int ASYNC_MAX_UNSEEN = 50;
// The minimap flag that only the background search treats as a wall, besides 2 and 4.
constexpr uint8_t ASYNC_BLOCKING_FLAGS = MinimapTileNotPathable | MinimapTileNotWalkable | 8;

// Relies on the diagonal values of Lmc::Direction forming one unbroken range from NorthEast to
// NorthWest.
bool isDiagonal(Lmc::Direction direction) { return direction >= Lmc::NorthEast && direction <= Lmc::NorthWest; }

// Calls visit(neighbour) for the eight squares around pos in the fixed order: x offset
// outside, y offset inside, skipping negative coordinates.
template<typename Visit>
void forEachNeighbour(const Position& pos, Visit&& visit)
{
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const Position neighbour = pos.translated(dx, dy);
            if (neighbour.x < 0 || neighbour.y < 0)
                continue;
            // The second argument marks a diagonal step. The floods scale the step's cost by it;
            // findPath ignores it and asks isDiagonal instead.
            visit(neighbour, dx != 0 && dy != 0);
        }
    }
}

// Min-heap of (key at push time, node); entries that went stale stay in the heap.
template<typename Node>
class NodeHeap
{
public:
    // The key is a copy: a node that gets cheaper is pushed again rather than moved, and its older
    // entry comes out later with the node's current values. The searches tolerate this because a
    // second expansion has nothing cheaper to offer.
    void push(float key, Node* node)
    {
        m_entries.emplace_back(key, node);
        std::push_heap(m_entries.begin(), m_entries.end(), greater);
    }
    // Null means the heap is empty, which is how the searches learn that no square is left to
    // explore.
    Node* pop()
    {
        if (m_entries.empty())
            return nullptr;
        std::pop_heap(m_entries.begin(), m_entries.end(), greater);
        Node* node = m_entries.back().second;
        m_entries.pop_back();
        return node;
    }

private:
    // The standard heap functions keep the largest element in front; the reversed comparison puts
    // the smallest key there.
    static bool greater(const std::pair<float, Node*>& a, const std::pair<float, Node*>& b) { return a.first > b.first; }
    std::vector<std::pair<float, Node*>> m_entries;
};

// The estimate, cost so far plus straight distance to the goal, is the heap key. The start keeps
// InvalidDirection, which ends the walk back along prev.
struct AStarNode
{
    float cost{ 0 };
    float estimate{ 0 };
    Position pos;
    AStarNode* prev{ nullptr };
    Lmc::Direction dir{ Lmc::InvalidDirection };
};

// Node of the background search and of findEveryPath.
struct FloodNode
{
    // Cost of a straight step onto this square, before the diagonal factor.
    float squareCost{ 0 };
    float totalCost{ UNREACHED_COST };
    Position pos;
    FloodNode* prev{ nullptr };
    int32_t steps{ 0 };
    // 0 for a seen square; otherwise the length of the run of unseen squares ending here, so a
    // seen square in between starts the count again.
    int32_t unseen{ 0 };
};

struct SquareInfo
{
    bool seen{ false };
    bool notWalkable{ false };
    bool notPathable{ false };
    bool hasCreature{ false };
    int speed{ 100 };
};

// hasCreature stays false, so creatures only matter where a live tile is read. The speed is scaled
// to stand beside getGroundSpeed: a stored 15 gives 150.
SquareInfo fromMinimap(const MinimapTile& tile)
{
    SquareInfo info;
    info.seen = tile.hasFlag(MinimapTileWasSeen | MinimapTileNotPathable | MinimapTileNotWalkable);
    info.notPathable = tile.hasFlag(MinimapTileNotPathable);
    info.notWalkable = tile.hasFlag(MinimapTileNotWalkable);
    info.speed = tile.speed * 10;
    return info;
}

// The node store of one flood: a null entry marks a square already known to be blocked.
using FloodNodes = std::unordered_map<Position, std::unique_ptr<FloodNode>, Position::Hasher>;

// Prepared on the logic thread for the background search: only these reach it from the map.
struct AsyncRequest
{
    Position start;
    Position goal;
    bool goalAllowed{ false };
    double diagonalFactor{ 3.0 };
    std::vector<FloodNode> prepared;
};

// Best-first flood on the accumulated cost, filling a result whose status starts as NoWay. It
// touches the request and the minimap but never the Map, which belongs to the logic thread.
void runAsyncSearch(const AsyncRequest& request, PathFindResult& result)
{
    const Position& start = request.start;
    const Position& goal = request.goal;
    if (start == goal) {
        result.status = Lmc::PathFindResultSamePosition;
        return;
    }
    if (start.z != goal.z || !request.goalAllowed)
        return;

    FloodNodes nodes;
    nodes.reserve(request.prepared.size() + 64);
    // These go in before the search starts, so the try_emplace in the loop finds them and the
    // minimap is not asked about squares that have a live tile.
    for (const FloodNode& prepared : request.prepared)
        nodes.try_emplace(prepared.pos, std::make_unique<FloodNode>(prepared));

    auto startNode = std::make_unique<FloodNode>();
    startNode->squareCost = 1;
    startNode->totalCost = 0;
    startNode->pos = start;
    NodeHeap<FloodNode> heap;
    heap.push(0, startNode.get());
    // Moving the unique_ptr leaves the node where it is, so the pointer already in the heap stays
    // valid.
    nodes[start] = std::move(startNode);

    const double limit = start.euclideanDistance(goal) + ASYNC_DISTANCE_MARGIN;
    const double diagonalFactor = request.diagonalFactor;
    int budget = ASYNC_BUDGET;
    FloodNode* goalNode = nullptr;

    while (--budget > 0) {
        FloodNode* current = heap.pop();
        if (!current)
            break;
        // The goal counts when it leaves the heap, not when it is first reached, so a cheaper way
        // found in the meantime still replaces the first one.
        if (current->pos == goal) {
            goalNode = current;
            break;
        }
        if (current->pos.euclideanDistance(goal) > limit)
            continue;

        forEachNeighbour(current->pos, [&](const Position& pos, bool diagonal) {
            // A new square found blocked keeps its null entry, so later neighbours turn away
            // without reading the minimap again. The goal gets a node despite blocking flags,
            // because goalAllowed has already decided about it.
            auto [it, inserted] = nodes.try_emplace(pos);
            if (inserted) {
                const MinimapTile square = g_minimap.getTile(pos);
                if ((square.flags & ASYNC_BLOCKING_FLAGS) == 0 || pos == goal) {
                    const bool seen = square.hasFlag(MinimapTileWasSeen);
                    auto node = std::make_unique<FloodNode>();
                    // A stored speed of 15 costs 150, an unseen square 2000, which steers the
                    // route over known ground where there is some.
                    node->squareCost = seen ? float(square.speed) * 10 : 2000;
                    node->pos = pos;
                    node->steps = current->steps + 1;
                    node->unseen = seen ? 0 : 1;
                    it->second = std::move(node);
                }
            }
            FloodNode* node = it->second.get();
            if (!node || node->unseen > ASYNC_MAX_UNSEEN)
                return;

            const double f = diagonal ? diagonalFactor : 1.0;
            // The distance term is added at each step and stays in the total, unlike an A*
            // estimate. A straight step onto a square of cost 150 that lies 10 from the goal adds
            // 150 + 500 = 650; with a diagonal factor of 3 it adds 1950. Nearer than 5 squares the
            // term stays at 250 times the factor.
            const double candidate = f * node->squareCost + std::max(pos.euclideanDistance(goal), 5.0) * 50 * f + current->totalCost;
            // A new way must be more than 50 cheaper: a total of 700 is kept against 650 but gives
            // way to 649. This also leaves the start and the prepared walls, both at 0, untouched.
            if (node->totalCost > candidate + 50) {
                node->totalCost = float(candidate);
                node->prev = current;
                node->steps = current->steps + 1;
                if (node->unseen != 0)
                    node->unseen = current->unseen + 1;
                heap.push(node->totalCost, node);
            }
        });
    }

    if (goalNode) {
        std::vector<Lmc::Direction> reversed;
        // Walks from the goal back to the start, the one node without prev. For start, A, B
        // (unseen), goal, the step to the goal is collected, B clears it, and only the step to A
        // remains. If the very first square is unseen, the status is Ok with an empty path.
        for (const FloodNode* node = goalNode; node->prev; node = node->prev) {
            // The path stops before the first square that was never seen.
            if (node->unseen != 0) {
                reversed.clear();
                continue;
            }
            reversed.push_back(node->prev->pos.getDirectionFromPosition(node->pos));
        }
        result.path.assign(reversed.rbegin(), reversed.rend());
        result.status = Lmc::PathFindResultOk;
    }
    // Counts the turns of the loop: a goal taken on the third turn gives 3, a used-up budget
    // 50000.
    result.complexity = ASYNC_BUDGET - std::max(budget, 0);
}

struct EveryPathOptions
{
    bool ignoreLastCreature{ false };
    bool ignoreCreatures{ false };
    bool ignoreNonPathable{ false };
    bool ignoreNonWalkable{ false };
    bool ignoreStairs{ false };
    bool ignoreCost{ false };
    bool allowUnseen{ false };
    bool allowOnlyVisibleTiles{ false };
    bool margin{ false };
    Position destination;
    Position distanceCentre;
    int maxDistanceFrom{ 0 };
};

// Decimal integers separated by ","; a piece that is not one raises stdext::cast_exception.
std::vector<int> parseNumbers(const std::string& text)
{
    std::vector<int> numbers;
    if (text.empty())
        return numbers;
    for (const std::string& piece : stdext::split(text, ","))
        numbers.push_back(stdext::cast<int>(piece));
    return numbers;
}

// A list with the wrong number of values is ignored and leaves the defaults, but a piece that is
// not a number raises an exception that passes through findEveryPath to its caller.
EveryPathOptions parseOptions(const std::map<std::string, std::string>& params)
{
    // Any text except an empty one and "0" switches an option on, so "false" does too.
    const auto flag = [&params](const char* key) {
        const auto it = params.find(key);
        return it != params.end() && !it->second.empty() && it->second != "0";
    };

    EveryPathOptions options;
    options.ignoreLastCreature = flag("ignoreLastCreature");
    options.ignoreCreatures = flag("ignoreCreatures");
    options.ignoreNonPathable = flag("ignoreNonPathable");
    options.ignoreNonWalkable = flag("ignoreNonWalkable");
    options.ignoreStairs = flag("ignoreStairs");
    options.ignoreCost = flag("ignoreCost");
    options.allowUnseen = flag("allowUnseen");
    options.allowOnlyVisibleTiles = flag("allowOnlyVisibleTiles");
    // The presence of either key is enough; their values are not read.
    options.margin = params.contains("marginMin") || params.contains("marginMax");

    if (const auto it = params.find("destination"); it != params.end()) {
        const std::vector<int> n = parseNumbers(it->second);
        if (n.size() == 3)
            options.destination = Position(n[0], n[1], uint8_t(n[2]));
    }
    if (const auto it = params.find("maxDistanceFrom"); it != params.end()) {
        const std::vector<int> n = parseNumbers(it->second);
        if (n.size() == 4) {
            options.distanceCentre = Position(n[0], n[1], uint8_t(n[2]));
            options.maxDistanceFrom = n[3];
        }
    }
    return options;
}

// Both callers ask this only about squares that are not pathable.
bool isStairsColor(uint8_t color) { return color >= 210 && color <= 213; }

} // namespace

// Squares within awareness are judged by their live tile, others by the minimap. The path lists
// the directions from start to goal and is empty for any status but Ok.
std::tuple<std::vector<Lmc::Direction>, Lmc::PathFindResult> Map::findPath(const Position& start, const Position& goal,
    int maxComplexity, int flags)
{
    std::vector<Lmc::Direction> dirs;
    if (start == goal)
        return { dirs, Lmc::PathFindResultSamePosition };
    if (start.z != goal.z)
        return { dirs, Lmc::PathFindResultImpossible };

    const bool ignoreCreatures = (flags & Lmc::PathFindIgnoreCreatures) != 0;
    // The goal is checked before the search and regardless of PathFindAllowNonWalkable, so a
    // hopeless request does not use up maxComplexity nodes first.
    if (isAwareOfPosition(goal)) {
        const TilePtr tile = getTile(goal);
        if (!tile || !tile->isWalkable(ignoreCreatures))
            return { dirs, Lmc::PathFindResultNoWay };
    } else if (g_minimap.getTile(goal).hasFlag(MinimapTileNotWalkable)) {
        return { dirs, Lmc::PathFindResultNoWay };
    }

    std::unordered_map<Position, std::unique_ptr<AStarNode>, Position::Hasher> nodes;
    NodeHeap<AStarNode> heap;

    auto startNode = std::make_unique<AStarNode>();
    startNode->pos = start;
    AStarNode* current = startNode.get();
    nodes.emplace(start, std::move(startNode));
    AStarNode* found = nullptr;
    Lmc::PathFindResult status = Lmc::PathFindResultNoWay;

    for (;;) {
        // Counts the squares given a node, the start included, and is tested before each
        // expansion, so one expansion can overshoot it by up to eight. A limit of 0 gives TooFar
        // at once.
        if (int64_t(nodes.size()) > int64_t(maxComplexity)) {
            if (!found)
                return { dirs, Lmc::PathFindResultTooFar };
            break;
        }
        if (current->pos == goal && (!found || found->cost > current->cost))
            found = current;
        // The goal's distance term is 0, so its estimate equals its cost and the search ends on
        // the turn that takes it from the heap.
        if (found && current->estimate >= found->cost)
            break;

        forEachNeighbour(current->pos, [&](const Position& pos, bool) {
            SquareInfo square;
            if (isAwareOfPosition(pos)) {
                square.seen = true;
                if (const TilePtr tile = getTile(pos)) {
                    square.notWalkable = !tile->isWalkable(ignoreCreatures);
                    square.notPathable = !tile->isPathable();
                    square.hasCreature = tile->hasCreatures() && !ignoreCreatures;
                    square.speed = tile->getGroundSpeed();
                } else {
                    // A square in awareness without a tile counts as seen, so
                    // PathFindAllowNotSeenTiles does not open it; it takes the flags for
                    // non-pathable and non-walkable squares.
                    square.notWalkable = square.notPathable = true;
                }
            } else {
                square = fromMinimap(g_minimap.getTile(pos));
            }

            bool acceptedAtOnce = false;
            if (!square.seen) {
                if (!(flags & Lmc::PathFindAllowNotSeenTiles))
                    return;
                // An unseen square skips the remaining checks, since nothing is known about it
                // that they could test.
                acceptedAtOnce = true;
            } else if (pos != goal) {
                if (square.hasCreature && !(flags & Lmc::PathFindAllowCreatures))
                    return;
                if (square.notPathable && !(flags & Lmc::PathFindAllowNonPathable))
                    return;
            }
            if (!acceptedAtOnce && square.notWalkable && !(flags & Lmc::PathFindAllowNonWalkable))
                return;

            const Lmc::Direction dir = current->pos.getDirectionFromPosition(pos);
            const float factor = isDiagonal(dir) ? 3.0f : 1.0f;
            // At speed 150 a straight step costs 1.5 and a diagonal one 4.5, so two straight steps
            // beat one diagonal on even ground.
            const float cost = current->cost + float(square.speed) * factor / 100.0f;

            auto [it, inserted] = nodes.try_emplace(pos);
            if (inserted) {
                it->second = std::make_unique<AStarNode>();
                it->second->pos = pos;
            } else if (cost >= it->second->cost) {
                return;
            }
            AStarNode* node = it->second.get();
            node->prev = current;
            node->cost = cost;
            node->dir = dir;
            const double dx = double(goal.x) - pos.x;
            const double dy = double(goal.y) - pos.y;
            node->estimate = float(cost + std::sqrt(dx * dx + dy * dy));
            heap.push(node->estimate, node);
        });

        current = heap.pop();
        if (!current) {
            if (!found)
                return { dirs, status };
            break;
        }
    }

    for (const AStarNode* node = found; node && node->dir != Lmc::InvalidDirection; node = node->prev)
        dirs.push_back(node->dir);
    std::reverse(dirs.begin(), dirs.end());
    return { dirs, Lmc::PathFindResultOk };
}

// The callback gets a result for refused searches too, with the reason in its status. An empty
// callback is allowed; the result is then dropped.
void Map::findPathAsync(const Position& start, const Position& goal, std::function<void(const PathFindResultPtr&)> callback)
{
    // Everything the worker needs from the map is taken here, on the logic thread.
    auto request = std::make_shared<AsyncRequest>();
    request->start = start;
    request->goal = goal;
    request->diagonalFactor = g_gameConfig.getPlayerDiagonalWalkSpeed();
    if (isAwareOfPosition(goal)) {
        const TilePtr tile = getTile(goal);
        // A creature that blocks the goal's tile refuses the search here, as isWalkable is asked
        // not to ignore creatures.
        request->goalAllowed = tile && tile->isWalkable(false);
    } else {
        request->goalAllowed = !g_minimap.getTile(goal).hasFlag(MinimapTileNotWalkable);
    }

    if (start.z <= g_gameConfig.getMapMaxZ()) {
        for (const TilePtr& tile : getTiles(int8_t(start.z))) {
            const Position& pos = tile->getPosition();
            if (pos == start)
                continue;
            FloodNode node;
            node.pos = pos;
            node.squareCost = tile->getGroundSpeed();
            // A total of 0 makes the square a wall, since no way can be cheaper. The goal is
            // exempt, so a goal that is walkable but not pathable can still be entered.
            node.totalCost = (tile->isWalkable(false) && tile->isPathable()) || pos == goal ? UNREACHED_COST : 0;
            request->prepared.push_back(node);
        }
    }

    // The lambda is mutable so that the callback can be moved on into the event; a const capture
    // would be copied instead.
    asio::post(g_workerPool, [request, callback = std::move(callback)]() mutable {
        auto result = std::make_shared<PathFindResult>();
        result->origin = request->start;
        result->destination = request->goal;
        runAsyncSearch(*request, *result);
        g_dispatcher.addEvent([result, callback = std::move(callback)] {
            if (callback)
                callback(result);
        });
    });
}

// Dijkstra flood: squares leave the heap in order of total cost, and each is written to the result
// when it does. A destination option ends the flood early, but the result still holds the squares
// taken before it.
Map::EveryPathResult Map::findEveryPath(const Position& start, int maxDistance, const std::map<std::string, std::string>& params)
{
    const EveryPathOptions options = parseOptions(params);
    const double diagonalFactor = g_gameConfig.getPlayerDiagonalWalkSpeed();
    const bool limitDistance = options.maxDistanceFrom != 0 && !options.distanceCentre.isInvalidMarker();

    EveryPathResult result;
    FloodNodes nodes;
    NodeHeap<FloodNode> heap;

    auto startNode = std::make_unique<FloodNode>();
    startNode->squareCost = 1;
    startNode->totalCost = 0;
    startNode->pos = start;
    heap.push(0, startNode.get());
    nodes.emplace(start, std::move(startNode));

    const auto relax = [&](FloodNode* from, FloodNode* node, bool diagonal) {
        // With ignoreCost a diagonal costs the same as a straight step, and the total equals the
        // number of steps.
        const float step = options.ignoreCost ? 1.0f : float((diagonal ? diagonalFactor : 1.0) * node->squareCost);
        if (node->totalCost > step + from->totalCost) {
            node->totalCost = step + from->totalCost;
            node->prev = from;
            node->steps = from->steps + 1;
            if (node->unseen != 0)
                node->unseen = from->unseen + 1;
            heap.push(node->totalCost, node);
        }
    };

    while (FloodNode* t = heap.pop()) {
        const std::string text = t->pos.toString();
        // A stale heap entry writes the same values again, because a square's total no longer
        // drops once it has been taken.
        if (t->prev)
            result[text] = { int(t->totalCost), t->steps, int(t->prev->pos.getDirectionFromPosition(t->pos)), t->prev->pos.toString() };
        else
            result[text] = { int(t->totalCost), t->steps, -1, std::string() };

        if (t->pos == options.destination) {
            if (!options.margin)
                break;
            // With a margin the flood goes on up to four steps past the destination: reached after
            // 6 steps under a limit of 20, it lowers the limit to 10.
            maxDistance = std::min(maxDistance, t->steps + 4);
        }
        // Steps are counted along the cheapest way, not the shortest. A square at the limit is
        // recorded but not expanded, so a limit of 0 gives the start alone.
        if (t->steps >= maxDistance)
            continue;

        forEachNeighbour(t->pos, [&](const Position& pos, bool diagonal) {
            if (const auto it = nodes.find(pos); it != nodes.end()) {
                if (it->second)
                    relax(t, it->second.get(), diagonal);
                return;
            }

            SquareInfo square;
            bool stairs = false;
            bool blockedByCreature = false;
            const bool aware = isAwareOfPosition(pos);
            const TilePtr tile = aware ? getTile(pos) : nullptr;
            if (tile) {
                square.seen = true;
                // Creatures are looked at apart from walkability, which is asked below with
                // creatures ignored, so that ignoreCreatures and ignoreLastCreature can treat them
                // differently from walls.
                for (const CreaturePtr& creature : tile->getCreatures()) {
                    if (!creature->isPassable() && !creature->isLocalPlayer()) {
                        blockedByCreature = true;
                        break;
                    }
                }
                square.notWalkable = !tile->isWalkable(true);
                square.notPathable = !tile->isPathable();
                square.speed = tile->getGroundSpeed();
                stairs = square.notPathable && isStairsColor(tile->getMinimapColorValue());
            } else if (aware || options.allowOnlyVisibleTiles) {
                // Such a square also stays unseen, so it opens only when allowUnseen and
                // ignoreNonWalkable are both set, along with ignoreNonPathable unless it is the
                // destination.
                square.notWalkable = square.notPathable = true;
                square.speed = 1000;
            } else {
                const MinimapTile minimapTile = g_minimap.getTile(pos);
                square = fromMinimap(minimapTile);
                stairs = square.notPathable && isStairsColor(minimapTile.color);
            }

            const bool outside = limitDistance && pos.euclideanDistance(options.distanceCentre) > options.maxDistanceFrom;
            const bool isDestination = pos == options.destination;
            // These tests depend on the square and the options, not on the square it is reached
            // from, so one refusal holds for the whole flood. The destination is excused from the
            // stairs and pathable tests only.
            if ((!square.seen && !options.allowUnseen) || (stairs && !options.ignoreStairs && !isDestination)
                || (square.notPathable && !options.ignoreNonPathable && !isDestination)
                || (square.notWalkable && !options.ignoreNonWalkable) || outside) {
                nodes.emplace(pos, nullptr);
                return;
            }
            if (blockedByCreature && !options.ignoreCreatures) {
                nodes.emplace(pos, nullptr);
                // The occupied square is reported as an end point, at a flat 100 above the square
                // that reached it first. Its null node keeps the flood from passing through it.
                if (options.ignoreLastCreature)
                    result[pos.toString()] = { int(t->totalCost + 100), t->steps + 1, int(t->pos.getDirectionFromPosition(pos)),
                        text };
                return;
            }

            auto node = std::make_unique<FloodNode>();
            node->squareCost = float(square.speed);
            node->pos = pos;
            node->steps = t->steps + 1;
            node->unseen = square.seen ? 0 : 1;
            FloodNode* raw = node.get();
            nodes.emplace(pos, std::move(node));
            relax(t, raw, diagonal);
        });
    }
    return result;
}

// The live tile's colour wins; without a tile, or when it reports 0 or no colour, the minimap's
// stored colour is used.
int Map::getMinimapColor(const Position& pos)
{
    if (const TilePtr tile = getTile(pos)) {
        // 255 is the tile's own "no colour".
        if (const uint8_t color = tile->getMinimapColorValue(); color != 0 && color != MinimapTile::NO_COLOR)
            return color;
    }
    return g_minimap.getTile(pos).color;
}
