// The window layer when its X server goes away under it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <vector>

#include "framework/graphics/xvfbsupport.h"
#include "framework/platform/x11/nativewindow.h"

using namespace x11;

namespace {

TEST(X11ConnectionLoss, XlibReturnsAndNothingMoreIsAskedOfTheServer)
{
    if (!XvfbServer::installed() || !xvfbsupport::onPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // As in the program: a write to the closed connection must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";

    // Lives to the end of the process, as the program's window does: what Xlib keeps for a
    // broken connection stays reachable from it.
    static NativeWindow* const window = new NativeWindow;
    window->openDisplay();
    window->choosePixelFormat();
    window->createWindow(10, 10, 200, 150, 32, 32, "VemrixConnectionLoss");
    window->createContext();
    ASSERT_TRUE(window->makeCurrent());
    window->show(false);
    int messages = 0;
    const NativeWindow::MessageHandler count = [&](const WindowMessage&) { ++messages; };
    window->poll(count);
    ASSERT_FALSE(window->connectionLost());
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
    const NativeCursor cursor = window->createCursor(16, 16, pixels.data(), 0, 0);
    ASSERT_NE(cursor, 0u);

    // Another thread waits for the clipboard; the window thread would serve it in its next poll.
    auto reader = std::async(std::launch::async, [] { return window->getClipboardText(std::chrono::minutes(10)); });
    // A message box on a connection of its own waits for its user.
    auto box = std::async(std::launch::async, [] { return showMessageBox("Loss box", "waiting", 0); });
    const bool boxShown = waitUntil([] { return !runCommand({ "xdotool", "search", "--name", "^Loss box$" }).output.empty(); },
        [] {});
    ASSERT_TRUE(boxShown) << "xdotool did not find the message box";

    server.stop();
    // The loss shows at the first look at the connection; Xlib's default would end the process there.
    int polls = 0;
    while (!window->connectionLost() && polls < 1000) {
        window->poll(count);
        ++polls;
    }
    ASSERT_TRUE(window->connectionLost()) << "the loss went unnoticed in " << polls << " polls";
    // The reader is let go rather than left to its timeout; the bound only guards against a hang.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(reader.get(), "");
    ASSERT_EQ(box.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(box.get()) << "the box's loop did not end with its connection";

    const unsigned long serial = window->nextRequestSerial();
    const int messagesBefore = messages;
    window->poll(count);
    window->show(true);
    window->hide();
    window->setPosition(5, 5);
    window->setSize(300, 200);
    window->setMinimumSize(64, 64);
    window->setMaximized(true);
    window->setFullscreen(true);
    window->setTitle("gone");
    window->setIcon(16, 16, pixels.data());
    EXPECT_FALSE(window->setSwapInterval(1));
    window->swapBuffers();
    EXPECT_FALSE(window->makeCurrent());
    EXPECT_EQ(window->createCursor(16, 16, pixels.data(), 0, 0), 0u);
    EXPECT_EQ(window->loadStandardCursor(IDC_HAND), 0u);
    window->setCursor(cursor);
    window->setPointerVisible(false);
    window->freeCursor(cursor);
    window->setClipboardText("gone");
    EXPECT_EQ(window->getClipboardText(std::chrono::minutes(10)), "");
    EXPECT_EQ(std::async(std::launch::async, [] { return window->getClipboardText(std::chrono::minutes(10)); }).get(), "");
    EXPECT_FALSE(window->waitForCloseRequest(std::chrono::minutes(10)));
    EXPECT_THROW(window->choosePixelFormat(), NativeError);
    EXPECT_THROW(window->createContext(), NativeError);
    EXPECT_TRUE(window->releaseContext());
    EXPECT_TRUE(window->destroyWindow());
    EXPECT_FALSE(window->hasWindow());
    EXPECT_THROW(window->createWindow(0, 0, 100, 100, 32, 32, "again"), NativeError);
    window->closeDisplay();
    EXPECT_EQ(window->nextRequestSerial(), serial) << "requests were made after the loss";
    EXPECT_EQ(messages, messagesBefore);
    EXPECT_GT(window->displayWidth(), 0);

    // A box of its own cannot reach the server either, and says so at once.
    EXPECT_FALSE(showMessageBox("FATAL ERROR", "gone", 0));
}

}
