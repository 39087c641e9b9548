#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace x11 {

// The CLIPBOARD selection of one window. X has no clipboard store: the owner answers every
// request itself, so our text is served from the window's event loop, and a read asks the
// current owner and waits for its answer with a deadline (an owner that never answers gives
// an empty text). Only the window's thread touches the display; other threads hand their
// read to it (requestText) and wait on a condition with a timeout.
class SelectionClipboard
{
public:
    using Clock = std::chrono::steady_clock;

    // `lost` tells that the connection broke; it outlives the clipboard.
    SelectionClipboard(Display* display, Window window, const std::atomic<bool>& lost);

    // Window thread.
    void setText(std::string utf8, Time time);
    // True when the event belonged to the clipboard.
    bool handleEvent(const XEvent& event);
    // Starts a read asked for by another thread, ends a read whose deadline has passed.
    void serviceRequests();
    std::string readOnWindowThread(std::chrono::milliseconds timeout);

    // Any thread other than the window's: returns within the timeout, empty when no text came.
    std::string requestText(std::chrono::milliseconds timeout);
    // Window thread, once the connection is lost: the reads still waited for end empty.
    void abandonRequests();

    // Largest text accepted from another owner.
    static constexpr size_t MAX_TEXT_BYTES = 16u << 20;

private:
    enum class ReadState
    {
        Idle,
        WaitingForNotify,
        Incremental
    };

    bool ownsClipboard();
    void startRead(Clock::time_point deadline);
    void finishRead(std::string text);
    void onSelectionNotify(const XSelectionEvent& event);
    void onIncrementalChunk();
    void answerRequest(const XSelectionRequestEvent& request);
    bool readProperty(std::string& out, Atom& type);
    std::string decode(std::string bytes, Atom type) const;

    Display* m_display;
    Window m_window;
    const std::atomic<bool>& m_lost;
    Atom m_clipboard, m_targets, m_utf8, m_text, m_incr;
    // Each read names its own property, so a late answer to an abandoned read is told apart.
    static constexpr int PROPERTY_COUNT = 4;
    Atom m_properties[PROPERTY_COUNT]{};
    int m_nextProperty{ 0 };
    Atom m_property{ None };

    // Window-thread read state
    ReadState m_state{ ReadState::Idle };
    Atom m_target{ None };
    Clock::time_point m_deadline;
    std::string m_buffer;
    uint64_t m_activeId{ 0 };

    // Shared with reading threads
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_owned{ false };
    std::string m_ownText;
    uint64_t m_requestedId{ 0 };
    uint64_t m_finishedId{ 0 };
    Clock::time_point m_requestDeadline;
    std::string m_result;
};

}
