/*
 * Edits a small parsed HTML tree and checks that the child lists, the parent and sibling links and
 * the lookups by id, class, tag and selector still agree. The smaller cases share a fixture of
 * five elements, and two helpers turn node lists into id strings so that one comparison covers
 * both content and order. The last case works on twenty thousand generated items instead, to check
 * that the indexes stay exact and small while the document shrinks.
 */
#include "htmltesthelpers.h"

#include <gtest/gtest.h>

namespace {

std::string ids(const HtmlNodeList& nodes)
{
    std::string out;
    for (const HtmlNodePtr& node : nodes)
        out += (out.empty() ? "" : " ") + node->getAttribute("id");
    return out;
}

std::string childIds(const HtmlNodePtr& node)
{
    return ids(node->children);
}

class HtmlTree : public ::testing::Test
{
protected:
    // The root holds a and e, and a holds b, c and d. Class x is on a, b and e, class y on a and
    // c, and the spans are b and c; the counts in the tests come from this. doc must stay declared
    // first, as the other members are looked up in it during construction.
    HtmlNodePtr doc = parseHtml("<div id=a class='x y'><span id=b class=x>1</span><span id=c class=y>2</span><i id=d>3</i></div><p id=e class=x>4</p>");
    HtmlNodePtr a = doc->findById("a");
    HtmlNodePtr b = doc->findById("b");
    HtmlNodePtr c = doc->findById("c");
    HtmlNodePtr d = doc->findById("d");
    HtmlNodePtr e = doc->findById("e");
};

TEST_F(HtmlTree, MovesWithinOneParentAndRelinksNeighbours)
{
    HtmlNode::insertChild(a, b, 3); // past its own place: lowered to the end
    EXPECT_EQ(childIds(a), "c d b");
    EXPECT_TRUE(linksConsistent(doc));
    HtmlNode::insertChild(a, d, 0);
    EXPECT_EQ(childIds(a), "d c b");
    EXPECT_TRUE(linksConsistent(doc));
    // Moved nodes are listed once in the indexes.
    EXPECT_EQ(doc->findByTag("span").size(), 2u);
    EXPECT_EQ(doc->findByClass("x").size(), 3u);
    EXPECT_EQ(doc->findById("d"), d);
}

TEST_F(HtmlTree, MovingToAnotherParentOrTreeLeavesNoStaleIndexEntry)
{
    HtmlNode::insertChild(e, c, 0);
    EXPECT_EQ(childIds(a), "b d");
    EXPECT_EQ(c->getParent(), e);
    EXPECT_TRUE(linksConsistent(doc));
    // Both a and c carry y, and c only changed parents within the same tree.
    EXPECT_EQ(doc->findByClass("y").size(), 2u);

    const HtmlNodePtr other = parseHtml("<section id=s></section>");
    HtmlNode::insertChild(other->findById("s"), a, 0);
    EXPECT_TRUE(linksConsistent(doc));
    EXPECT_TRUE(linksConsistent(other));
    // c stayed behind because it already sat under e, so e is the only child left and c the only
    // span.
    EXPECT_EQ(childIds(doc), "e");
    // The old tree no longer names the moved subtree...
    EXPECT_EQ(doc->findById("a"), nullptr);
    EXPECT_EQ(doc->findById("b"), nullptr);
    EXPECT_EQ(ids(doc->findByClass("x")), "e");
    EXPECT_EQ(ids(doc->findByTag("span")), "c");
    EXPECT_EQ(doc->querySelector("#b"), nullptr);
    // ...and the new one does.
    EXPECT_EQ(other->findById("b"), b);
    EXPECT_EQ(other->findByClass("x").size(), 2u);
    EXPECT_EQ(other->querySelector("section span#b"), b);
}

TEST_F(HtmlTree, RemovalsTakeSubtreesOutOfTheIndexes)
{
    // Neither of the next two calls names a child of a, so both must leave the tree as it was.
    const HtmlNodePtr stranger = HtmlNode::create();
    HtmlNode::removeChild(a, stranger);
    HtmlNode::removeChild(a, e); // not a child of a
    EXPECT_EQ(childIds(doc), "a e");

    HtmlNode::removeChild(doc, a);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(doc->findById("b"), nullptr);
    EXPECT_EQ(ids(doc->findByClass("x")), "e");
    EXPECT_TRUE(doc->findByTag("span").empty());
    EXPECT_TRUE(linksConsistent(doc));
    // The removed subtree can still be queried on its own.
    EXPECT_EQ(a->querySelector("#c"), c);
    // a has class x too, but the search covers only the nodes below it, so b is the match.
    EXPECT_EQ(a->querySelector(".x"), b);

    HtmlNode::detach(*d);
    EXPECT_EQ(childIds(a), "b c");
    EXPECT_EQ(d->previousSibling.lock(), nullptr);
    EXPECT_TRUE(linksConsistent(a));

    HtmlNode::removeAllChildren(a);
    // The fixture's own pointers keep the removed nodes alive, so their links can still be read.
    for (const HtmlNodePtr& former : { b, c }) {
        EXPECT_EQ(former->getParent(), nullptr);
        EXPECT_EQ(former->previousSibling.lock(), nullptr);
        EXPECT_EQ(former->nextSibling.lock(), nullptr);
    }
    EXPECT_TRUE(a->children.empty());
}

TEST_F(HtmlTree, DuplicateIdsStayFindableWhileEitherIsInTheTree)
{
    // The temporary document goes away with this statement; the returned pointer keeps the
    // element.
    const HtmlNodePtr twin = parseHtml("<b id=b></b>")->children.at(0);
    HtmlNode::insertChild(e, twin, 0);
    // The later insertion wins, although b comes first in the document.
    EXPECT_EQ(doc->findById("b"), twin);
    HtmlNode::removeChild(e, twin);
    EXPECT_EQ(doc->findById("b"), b);
    HtmlNode::insertChild(e, twin, 0);
    HtmlNode::removeChild(a, b);
    EXPECT_EQ(doc->findById("b"), twin);
    HtmlNode::removeChild(e, twin);
    EXPECT_EQ(doc->findById("b"), nullptr);

    // Written straight into the map, yet the old id must stop matching at once and the selector
    // must see the new one.
    c->attributes["id"] = "renamed";
    EXPECT_EQ(doc->findById("c"), nullptr);
    EXPECT_EQ(doc->querySelector("#renamed"), c);
}

TEST_F(HtmlTree, PositionsFollowEdits)
{
    EXPECT_EQ(doc->querySelector("span:nth-child(1)"), b);
    const HtmlNodePtr first = parseHtml("<em id=f></em>")->children.at(0);
    HtmlNode::insertChild(a, first, 0);
    EXPECT_EQ(doc->querySelector("span:nth-child(2)"), b);
    // The em is now the first child, so no span can be.
    EXPECT_EQ(doc->querySelector("span:nth-child(1)"), nullptr);
    HtmlNode::removeChild(a, first);
    EXPECT_EQ(doc->querySelector("span:nth-child(1)"), b);
    HtmlNode::insertChild(e, c, 0); // the old parent's children move up
    EXPECT_EQ(doc->querySelector("i:nth-child(2)"), d);
}

TEST_F(HtmlTree, RefusesToPutANodeInsideItself)
{
    HtmlNode::insertChild(b, a, 0);
    HtmlNode::insertChild(a, a, 0);
    EXPECT_EQ(a->getParent(), doc);
    EXPECT_EQ(childIds(a), "b c d");
    // b still has just its text, so the refused call moved nothing.
    EXPECT_TRUE(b->children.size() == 1 && b->children[0]->type == HtmlNodeType::Text);
}

TEST_F(HtmlTree, AccessorsReadAttributesTextAndAncestry)
{
    EXPECT_EQ(a->getAttribute("ID"), "a");
    EXPECT_TRUE(a->hasAttribute("Class"));
    EXPECT_TRUE(a->removeAttribute("CLASS"));
    EXPECT_FALSE(a->removeAttribute("class"));
    // Text is gathered in document order through nested elements, and the comment adds nothing.
    const HtmlNodePtr mixed = parseHtml("<p>a<b>b<!--no--></b><i>c<u>d</u></i>e</p>")->children.at(0);
    EXPECT_EQ(mixed->getText(), "abcde");
    EXPECT_EQ(parseHtml("<option>x</option>")->children.at(0)->getText(), "x");
    EXPECT_EQ(b->getRoot(), doc);
    EXPECT_TRUE(HtmlNode::isInside(b, a));
    // A node counts as inside itself.
    EXPECT_TRUE(HtmlNode::isInside(b, b));
    EXPECT_FALSE(HtmlNode::isInside(a, b));
    EXPECT_FALSE(HtmlNode::isInside(e, a));
}

// Widget destruction takes a document apart node by node, deepest first; a removed subtree can be
// large as well. Either way the indexes name exactly the elements left, and the entries they keep
// for removed elements never outnumber the live ones.
TEST(HtmlIndexes, StayExactAndCompactWhileALargeDocumentIsTakenApart)
{
    constexpr int SECTIONS = 100;
    constexpr int ITEMS = 200;
    std::string html = "<main id=m>";
    for (int s = 0; s < SECTIONS; ++s) {
        html += "<section id=s" + std::to_string(s) + " class=part>";
        for (int i = 0; i < ITEMS; ++i)
            html += "<div id=d" + std::to_string(s) + "_" + std::to_string(i) + " class='item k" + std::to_string(i % 7) + "'></div>";
        html += "</section>";
    }
    const HtmlNodePtr doc = parseHtml(html + "</main>");
    const HtmlNodePtr main = doc->findById("m");
    ASSERT_NE(main, nullptr);
    const auto entries = [&] { return doc->idIndex.entryCount() + doc->classIndex.entryCount() + doc->tagIndex.entryCount(); };
    const auto expectIndexed = [&](size_t sections, size_t items) {
        EXPECT_EQ(doc->findByTag("section").size(), sections);
        EXPECT_EQ(doc->findByTag("div").size(), items);
        EXPECT_EQ(doc->findByClass("item").size(), items);
        // Classes cycle through seven, so a filled section has k3 at items 3, 10 and so on up to
        // 199: 200 / 7 + 1 = 29 times. items / ITEMS is the number of sections still filled.
        EXPECT_EQ(HtmlNode::querySelectorAll(doc, ".k3").size(), (items / ITEMS) * (ITEMS / 7 + 1));
        // main: tag, id; a section: tag, id, class; an item: tag, id, two classes.
        const size_t live = (sections > 0 ? 2 : 0) + sections * 3 + items * 4;
        // With everything in place live is 2 + 300 + 80000 = 80302; leftover entries may at most
        // double it.
        EXPECT_LE(entries(), 2 * live);
    };
    expectIndexed(SECTIONS, SECTIONS * ITEMS);

    for (int s = SECTIONS / 2 - 1; s >= 0; --s) {
        const HtmlNodePtr section = doc->findById("s" + std::to_string(s));
        ASSERT_NE(section, nullptr);
        while (!section->children.empty())
            HtmlNode::detach(*section->children.back());
    }
    expectIndexed(SECTIONS, SECTIONS / 2 * ITEMS);
    EXPECT_EQ(doc->findById("d0_0"), nullptr);
    EXPECT_EQ(doc->querySelector("#d49_199"), nullptr);
    // Sections 0 to 49 were emptied, so 50 is the first untouched one.
    EXPECT_EQ(doc->findById("d50_0")->getParent(), doc->findById("s50"));

    HtmlNode::removeChild(doc, main);
    EXPECT_TRUE(doc->findByTag("div").empty());
    EXPECT_EQ(doc->findById("s99"), nullptr);
    EXPECT_EQ(doc->querySelector(".item"), nullptr);
    EXPECT_EQ(entries(), 0u);
    // The subtree taken out is whole and can be put back.
    HtmlNode::appendChild(doc, main);
    expectIndexed(SECTIONS, SECTIONS / 2 * ITEMS);
}

}
