/*
 * Tests the two kinds of text shown over the map: speech bubbles, which gather the lines of one
 * speaker, and short animated texts such as numbers, which add up or move apart. Time is a clock
 * the tests set themselves, so lifetimes are checked to the millisecond without waiting. Texts are
 * handed to g_map and are read back after the map dispatcher was polled; removal depends on the
 * clock being moved and the dispatchers polled again. Lifetimes also depend on the frame rate
 * setting in g_app, which the fixture fixes before each test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/model/animatedtext.h"
#include "client/world/model/map.h"
#include "client/world/model/statictext.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"

namespace {

constexpr uint8_t SAY = 1;
constexpr uint8_t WHISPER = 2;
constexpr uint8_t YELL = 3;

// Runs what both dispatchers have due at that time.
void runDispatchersUntil(int64_t millis)
{
    // The clock moves first, because poll() runs only what is due at the current time.
    setClock(millis);
    g_dispatcher.poll();
    g_mapDispatcher.poll();
}

class TextsTest : public WorldFixture
{
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        initWorldForTests();
        // The frame limiter has measured nothing yet, which counts as a low frame rate.
        g_app.optimize(false);
        g_app.setDrawTexts(true);
        setClock(T0);
    }

    void TearDown() override
    {
        // Map and application settings are global, so leftover texts or a changed setting would
        // reach the next test.
        g_map.cleanTexts();
        g_app.optimize(true);
        g_app.setDrawTexts(true);
        WorldFixture::TearDown();
    }
};

TEST_F(TextsTest, MessagesLiveLongerWhenLongerOrLouder)
{
    const struct
    {
        const char* what;
        uint8_t mode;
        size_t length;
        bool lowFrameRate;
        int64_t lifetime;
    } cases[] = {
        { "short say", SAY, 10, false, 3000 },
        { "long say", SAY, 100, false, 6000 },
        { "long yell", YELL, 100, false, 12000 },
        { "monster yell", 35, 10, false, 6000 },
        { "bark", 43, 10, false, 6000 },
        { "low frame rate halves", SAY, 101, true, 3030 },
    };
    // A line lives 60 ms for each character but at least 3000 ms: 100 characters give 6000, 10
    // would give 600 and are raised to 3000. The modes YELL, 35 and 43 double that. A low frame
    // rate halves it: 101 x 60 = 6060 becomes 3030.
    for (const auto& c : cases) {
        g_app.optimize(c.lowFrameRate);
        const auto text = StaticText::create();
        ASSERT_TRUE(text->addMessage("Bob", c.mode, std::string(c.length, 'a'))) << c.what;
        // The expiry is a point in time, not a duration, and the clock still stands at T0.
        EXPECT_EQ(text->getMessages().back().expiry - T0, c.lifetime) << c.what;
    }
}

TEST_F(TextsTest, OneSpeakerOneModeAtMostElevenLines)
{
    const auto text = StaticText::create();
    ASSERT_TRUE(text->addMessage("Bob", WHISPER, "hi"));
    ASSERT_TRUE(text->addMessage("Bob", WHISPER, "ho"));
    EXPECT_EQ(text->getText(), "Bob whispers:\nhi\nho");

    // Another speaker or another mode is refused with false and leaves the bubble untouched; the
    // caller needs a new bubble for that line.
    EXPECT_FALSE(text->addMessage("Ann", WHISPER, "hey"));
    EXPECT_FALSE(text->addMessage("Bob", SAY, "hey"));
    EXPECT_EQ(text->getText(), "Bob whispers:\nhi\nho");
    EXPECT_EQ(text->getMessages().size(), 2u);

    // Adds ten lines to the two already there. The limit is 11, so the twelfth pushes out the
    // oldest, "hi", and "ho" becomes the first.
    for (int i = 3; i <= 12; ++i)
        ASSERT_TRUE(text->addMessage("Bob", WHISPER, "line" + std::to_string(i)));
    ASSERT_EQ(text->getMessages().size(), 11u);
    EXPECT_EQ(text->getFirstMessage(), "ho");
    EXPECT_EQ(text->getMessages().back().text, "line12");
}

TEST_F(TextsTest, ModeChoosesHeaderAndColour)
{
    const struct
    {
        uint8_t mode;
        const char* text;
        uint32_t rgba;
    } cases[] = {
        { SAY, "Bob says:\nhi", 0xFF00EFEF },
        { YELL, "Bob yells:\nhi", 0xFF00EFEF },
        { 9, "hi", 0xFF0065FE },
        { 44, "hi", 0xFF0065FE },
        { 10, "Bob says:\nhi", 0xFFF7F75F },
        { 51, "Bob says:\nhi", 0xFFF7F75F },
    };
    for (const auto& c : cases) {
        const auto text = StaticText::create();
        text->addMessage("Bob", c.mode, "hi");
        EXPECT_EQ(text->getText(), c.text) << int(c.mode);
        EXPECT_EQ(text->getColor().rgba(), c.rgba) << int(c.mode);
    }
    // Checked before the unknown mode below, which does log a warning.
    EXPECT_TRUE(warnings().empty());

    const auto unknown = StaticText::create();
    unknown->setColor(Color(0xFF112233u));
    // An unknown mode is still accepted: the line gets no header and the colour set before stays.
    EXPECT_TRUE(unknown->addMessage("Bob", 77, "hi"));
    EXPECT_EQ(unknown->getText(), "hi");
    EXPECT_EQ(unknown->getColor().rgba(), 0xFF112233u);
    EXPECT_EQ(warnings(), std::vector<std::string>{ "Unknown speak type: 77" });
}

TEST_F(TextsTest, LinesExpireOneByOneAndTheLastTakesTheBubbleOffTheMap)
{
    const Position pos(100, 100, 7);
    auto text = StaticText::create();
    text->addMessage("Bob", SAY, "first");
    g_map.addStaticText(text, pos);
    // The second line is added 1000 ms after the first, so they expire at T0 + 3000 and T0 + 4000.
    // The checks one millisecond earlier show that neither goes too soon.
    runDispatchersUntil(T0 + 1000);
    text->addMessage("Bob", SAY, "second");
    ASSERT_EQ(g_map.getStaticTexts(), std::vector<StaticTextPtr>{ text });
    EXPECT_EQ(text->getPosition(), pos);

    runDispatchersUntil(T0 + 2999);
    EXPECT_EQ(text->getMessages().size(), 2u);
    runDispatchersUntil(T0 + 3000);
    EXPECT_EQ(text->getText(), "Bob says:\nsecond");
    runDispatchersUntil(T0 + 3999);
    EXPECT_EQ(g_map.getStaticTexts().size(), 1u);
    runDispatchersUntil(T0 + 4000);
    EXPECT_TRUE(text->isEmpty());
    EXPECT_TRUE(g_map.getStaticTexts().empty());

    // The emptied text is released once nothing else holds it.
    std::weak_ptr<StaticText> released = text;
    // Drops the test's own reference; an event or list that still held the text would keep it
    // alive and fail the check below.
    text.reset();
    EXPECT_TRUE(released.expired());
}

TEST_F(TextsTest, BubblesOfOneSpeakerAtOnePositionJoin)
{
    const Position pos(100, 100, 7);
    const auto make = [](const char* name, uint8_t mode, const char* line) {
        auto text = StaticText::create();
        text->addMessage(name, mode, line);
        return text;
    };
    const auto bob = make("Bob", SAY, "one");
    g_map.addStaticText(bob, pos);
    // Name, mode and position match, so the line moves into bob's bubble and the new one is not
    // listed. Ann's differs by name and the last by position, so both stay separate.
    g_map.addStaticText(make("Bob", SAY, "two"), pos);
    const auto ann = make("Ann", SAY, "three");
    g_map.addStaticText(ann, pos);
    const auto elsewhere = make("Bob", SAY, "four");
    g_map.addStaticText(elsewhere, pos.translated(1, 0));
    g_mapDispatcher.poll();

    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{ bob, ann, elsewhere }));
    EXPECT_EQ(bob->getText(), "Bob says:\none\ntwo");

    // While texts are switched off new ones are dropped, but the three already on the map remain.
    g_app.setDrawTexts(false);
    g_map.addStaticText(make("Cid", SAY, "five"), pos);
    g_map.addAnimatedText(std::make_shared<AnimatedText>("5", 180), pos);
    g_mapDispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts().size(), 3u);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(TextsTest, YoungNumbersOfOneColourAddUp)
{
    const Position pos(100, 100, 7);
    const auto first = std::make_shared<AnimatedText>("12", 180);
    g_map.addAnimatedText(first, pos);
    // Puts the text on the map at T0, which fixes its start time before the clock moves on.
    runDispatchersUntil(T0);
    runDispatchersUntil(T0 + 100);
    g_map.addAnimatedText(std::make_shared<AnimatedText>("30", 180), pos);
    runDispatchersUntil(T0 + 100);
    ASSERT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{ first });
    EXPECT_EQ(first->getText(), "42");
    // The sum keeps the first text's start time, so adding numbers does not prolong its display.
    EXPECT_EQ(first->getStartTime(), T0);

    const struct
    {
        const char* what;
        const char* text;
        uint8_t colour;
        int64_t age;
    } refused[] = {
        { "not a number", "miss", 180, 100 },
        { "another colour", "5", 181, 100 },
        { "too old", "5", 180, 401 },
        { "beyond 32 bits", "4294967296", 180, 100 },
    };
    // These texts are not on the map: onAppear and merge are called directly, so their age comes
    // from the clock alone. 4294967296 is 2 to the power of 32, one more than 32 bits can hold.
    for (const auto& r : refused) {
        const auto onMap = std::make_shared<AnimatedText>("7", 180);
        setClock(T0);
        onMap->onAppear(pos);
        setClock(T0 + r.age);
        EXPECT_FALSE(onMap->merge(std::make_shared<AnimatedText>(r.text, r.colour))) << r.what;
        EXPECT_EQ(onMap->getText(), "7") << r.what;
    }

    // The merged text leaves at its own time; the second add's removal finds nothing.
    runDispatchersUntil(T0 + 999);
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u);
    runDispatchersUntil(T0 + 1000);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    runDispatchersUntil(T0 + 1100);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(TextsTest, TextsAtOneSpotStartBelowTheLastYoungOne)
{
    const Position pos(100, 100, 7);
    // The start offset shrinks with the age of the text already there: 12 at once, 7 after 100 ms,
    // and 0 from 250 ms on, a quarter of the 1000 ms a text is shown.
    const struct
    {
        const char* what;
        int64_t after;
        int offsetY;
    } cases[] = {
        { "100 ms after", 100, 7 },
        { "at once", 0, 12 },
        { "older than a quarter of the duration", 250, 0 },
    };
    int64_t start = T0;
    for (const auto& c : cases) {
        // Ten seconds are far longer than a text is shown, so each row starts on an empty spot.
        start += 10'000;
        runDispatchersUntil(start);
        g_map.addAnimatedText(std::make_shared<AnimatedText>("12", 180), pos);
        runDispatchersUntil(start);
        runDispatchersUntil(start + c.after);
        // Not a number, so it cannot be added to the "12" and has to take a place of its own.
        const auto second = std::make_shared<AnimatedText>("miss", 180);
        g_map.addAnimatedText(second, pos);
        runDispatchersUntil(start + c.after);
        EXPECT_EQ(second->getOffset(), Point(0, c.offsetY)) << c.what;
        EXPECT_EQ(second->getPosition(), pos) << c.what;
    }

    // A third text follows the last one in the list, and the drop is capped.
    start += 10'000;
    runDispatchersUntil(start);
    g_map.cleanTexts();
    const auto a = std::make_shared<AnimatedText>("a", 180);
    const auto b = std::make_shared<AnimatedText>("b", 180);
    const auto c = std::make_shared<AnimatedText>("c", 180);
    g_map.addAnimatedText(a, pos);
    g_map.addAnimatedText(b, pos);
    g_map.addAnimatedText(c, pos);
    g_mapDispatcher.poll();
    EXPECT_EQ(b->getOffset(), Point(0, 12));
    // The drop is measured from b, which already starts at 12; the sum of 24 is capped at 12.
    EXPECT_EQ(c->getOffset(), Point(0, 12));
    EXPECT_EQ(g_map.getAnimatedTexts(), (std::vector<AnimatedTextPtr>{ a, b, c }));
}

TEST_F(TextsTest, AnimatedTextColourComesFromThePalette)
{
    // The index is read as three base-6 digits, each worth 51: 180 = 5 x 36 gives red 255, and 43
    // = 36 + 6 + 1 gives 51 for all three.
    const struct
    {
        uint8_t index;
        int r, g, b;
    } cases[] = { { 180, 255, 0, 0 }, { 215, 255, 255, 255 }, { 1, 0, 0, 51 }, { 43, 51, 51, 51 } };
    for (const auto& c : cases) {
        const AnimatedText text("x", c.index);
        EXPECT_EQ(text.getColor().r(), c.r) << int(c.index);
        EXPECT_EQ(text.getColor().g(), c.g) << int(c.index);
        EXPECT_EQ(text.getColor().b(), c.b) << int(c.index);
    }
}

TEST_F(TextsTest, AnimatedTextsLeaveSoonerAtALowFrameRate)
{
    // Passing true stands for a low frame rate and halves the 1000 ms on which the tests above
    // rely.
    g_app.optimize(true);
    EXPECT_EQ(AnimatedText::getDisplayDuration(), 500);
    g_app.optimize(false);
    EXPECT_EQ(AnimatedText::getDisplayDuration(), 1000);
}

} // namespace
