/*
 * Serves the window's own text to other X clients and reads theirs, with both directions driven by
 * events on the window's thread. A read starts in startRead, moves from WaitingForNotify to either
 * a finished text or Incremental, and ends in finishRead, which publishes the result under the
 * mutex. Reads are numbered: m_requestedId is the newest one asked for, m_activeId the newest one
 * started and m_finishedId the newest one completed. Threads blocked in requestText depend on the
 * window's thread calling handleEvent and serviceRequests regularly.
 */
#include "clipboard.h"

#include "latin1.h"

#include <X11/Xatom.h>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <iterator>

namespace x11 {

SelectionClipboard::SelectionClipboard(Display* display, Window window, const std::atomic<bool>& lost) :
    m_display(display), m_window(window), m_lost(lost)
{
    m_clipboard = XInternAtom(display, "CLIPBOARD", False);
    m_targets = XInternAtom(display, "TARGETS", False);
    m_utf8 = XInternAtom(display, "UTF8_STRING", False);
    m_text = XInternAtom(display, "TEXT", False);
    m_incr = XInternAtom(display, "INCR", False);
    for (int i = 0; i < PROPERTY_COUNT; ++i)
        m_properties[i] = XInternAtom(display, ("VEMRIX_CLIPBOARD_" + std::to_string(i)).c_str(), False);
    m_property = m_properties[0];
}

void SelectionClipboard::setText(std::string utf8, Time time)
{
    {
        // The lock covers only the copy, so reading threads are not held up by the server round
        // trip below.
        std::lock_guard lock(m_mutex);
        m_ownText = std::move(utf8);
    }
    XSetSelectionOwner(m_display, m_clipboard, m_window, time);
    // The server silently ignores a claim whose time is older than the selection's last change, so
    // ownership is confirmed by asking.
    const bool owned = XGetSelectionOwner(m_display, m_clipboard) == m_window;
    std::lock_guard lock(m_mutex);
    m_owned = owned;
}

bool SelectionClipboard::handleEvent(const XEvent& event)
{
    switch (event.type) {
    case SelectionRequest:
        answerRequest(event.xselectionrequest);
        return true;
    case SelectionClear:
        if (event.xselectionclear.selection == m_clipboard) {
            std::lock_guard lock(m_mutex);
            m_owned = false;
        }
        return true;
    case SelectionNotify:
        if (event.xselection.requestor != m_window)
            return false;
        onSelectionNotify(event.xselection);
        return true;
    case PropertyNotify:
        if (event.xproperty.window != m_window || std::find(std::begin(m_properties), std::end(m_properties), event.xproperty.atom) == std::end(m_properties))
            return false;
        // A change on one of the other read properties belongs to an earlier read: it is consumed
        // but must not feed the current one.
        if (event.xproperty.atom != m_property)
            return true;
        // Deleting the property in readProperty raises a PropertyNotify too, with state
        // PropertyDelete. Only new values are chunks. The notice for the initial INCR value comes
        // before SelectionNotify, while the state is still WaitingForNotify, and is therefore
        // skipped.
        if (m_state == ReadState::Incremental && event.xproperty.state == PropertyNewValue)
            onIncrementalChunk();
        return true;
    default:
        return false;
    }
}

void SelectionClipboard::serviceRequests()
{
    if (m_state != ReadState::Idle) {
        if (Clock::now() >= m_deadline)
            finishRead({});
        return;
    }
    std::unique_lock lock(m_mutex);
    // The second test keeps a read that was started but abandoned from being started again.
    if (m_requestedId <= m_finishedId || m_requestedId <= m_activeId)
        return;
    // One read answers all requests made so far. If ids 3, 4 and 5 are waiting, 5 becomes active,
    // and finishing it satisfies every waiter, since each tests for m_finishedId >= its own id.
    m_activeId = m_requestedId;
    if (ownsClipboard()) {
        m_result = m_ownText;
        m_finishedId = m_activeId;
        m_done.notify_all();
        return;
    }
    // Copied while locked, because requestText may overwrite it at any time. With several requests
    // waiting, the newest one's deadline applies.
    const auto deadline = m_requestDeadline;
    lock.unlock();
    startRead(deadline);
}

// Blocks the window's thread by running a small event loop of its own until the read ends. Waiting
// on m_done instead would deadlock, as this thread is the one that has to handle the answer.
std::string SelectionClipboard::readOnWindowThread(std::chrono::milliseconds timeout)
{
    if (m_lost)
        return {};
    if (m_state == ReadState::Idle && ownsClipboard()) {
        std::lock_guard lock(m_mutex);
        return m_ownText;
    }
    // A read started for another thread is shared rather than restarted.
    uint64_t id = m_activeId;
    if (m_state == ReadState::Idle) {
        id = ++m_activeId;
        {
            std::lock_guard lock(m_mutex);
            // Keeps later ids from requestText above this one: with both counters at 4, this read
            // is 5 and the next request gets 6. A request 5 that was already waiting is answered
            // by this same read.
            m_requestedId = std::max(m_requestedId, id);
        }
        startRead(Clock::now() + timeout);
    }

    const int fd = ConnectionNumber(m_display);
    while (m_state != ReadState::Idle) {
        if (m_lost) {
            finishRead({});
            break;
        }
        XEvent event;
        const auto belongs = [](Display*, XEvent* e, XPointer arg) -> Bool {
            auto* self = reinterpret_cast<SelectionClipboard*>(arg);
            switch (e->type) {
            case SelectionRequest:
            case SelectionClear:
                return True;
            case SelectionNotify:
                return e->xselection.requestor == self->m_window;
            case PropertyNotify:
                return e->xproperty.window == self->m_window && std::find(std::begin(self->m_properties), std::end(self->m_properties), e->xproperty.atom) != std::end(self->m_properties);
            default:
                return False;
            }
        };
        // Takes only clipboard events out of the queue and does not block; the others stay queued
        // in order for the normal event loop. Requests from other clients are still answered while
        // this read waits.
        if (XCheckIfEvent(m_display, &event, belongs, reinterpret_cast<XPointer>(this))) {
            handleEvent(event);
            continue;
        }
        // Rounded up: truncating would give up to a millisecond before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
        if (left <= 0) {
            finishRead({});
            break;
        }
        // Waits for at most 20 ms so that a lost connection or a passed deadline is noticed soon.
        // The result of poll is not needed, because the loop checks everything again.
        pollfd pfd{ fd, POLLIN, 0 };
        ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 20)));
    }
    std::lock_guard lock(m_mutex);
    return m_finishedId == id ? m_result : std::string();
}

std::string SelectionClipboard::requestText(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const auto deadline = Clock::now() + timeout;
    const uint64_t id = ++m_requestedId;
    m_requestDeadline = deadline;
    // A timeout does not withdraw the request, so the window's thread may still carry it out.
    // Waking because of m_lost leaves m_finishedId behind id, which gives the empty text.
    if (!m_done.wait_until(lock, deadline, [&] { return m_finishedId >= id || m_lost; }) || m_finishedId < id)
        return {};
    return m_result;
}

// m_lost must be set before this call: m_finishedId is not advanced, so the flag is the only thing
// that lets waiters leave their wait.
void SelectionClipboard::abandonRequests()
{
    m_state = ReadState::Idle;
    m_buffer.clear();
    // Under the lock: a reader between its look at the flag and its wait would miss the wake.
    {
        std::lock_guard lock(m_mutex);
    }
    m_done.notify_all();
}

bool SelectionClipboard::ownsClipboard()
{
    // Asked of the server: a SelectionClear that is still queued would make our flag stale.
    return XGetSelectionOwner(m_display, m_clipboard) == m_window;
}

void SelectionClipboard::startRead(Clock::time_point deadline)
{
    m_state = ReadState::WaitingForNotify;
    m_deadline = deadline;
    m_target = m_utf8;
    m_buffer.clear();
    // Cycles through 1, 2, 3, 0, so a property name comes back only on the fourth read after its
    // last use. The delete below removes any value an earlier answer left there.
    m_nextProperty = (m_nextProperty + 1) % PROPERTY_COUNT;
    m_property = m_properties[m_nextProperty];
    XDeleteProperty(m_display, m_window, m_property);
    XConvertSelection(m_display, m_clipboard, m_target, m_property, m_window, CurrentTime);
    XFlush(m_display);
}

// Ends the active read whether it succeeded or not; an empty text stands for failure. Result and
// id change under one lock, so a waiter cannot see the new id with the old text.
void SelectionClipboard::finishRead(std::string text)
{
    m_state = ReadState::Idle;
    m_buffer.clear();
    std::lock_guard lock(m_mutex);
    m_result = std::move(text);
    m_finishedId = m_activeId;
    m_done.notify_all();
}

void SelectionClipboard::onSelectionNotify(const XSelectionEvent& event)
{
    if (event.property != None && event.property != m_property) {
        // The answer to an abandoned read.
        XDeleteProperty(m_display, m_window, event.property);
        return;
    }
    if (m_state != ReadState::WaitingForNotify || event.selection != m_clipboard)
        return;
    if (event.property == None) {
        // Owners that only know the old Latin-1 type get a second chance.
        if (m_target == m_utf8) {
            m_target = XA_STRING;
            // The retry keeps the same property and the original deadline, so it does not lengthen
            // the caller's wait. A second refusal finds m_target changed and ends the read.
            XConvertSelection(m_display, m_clipboard, m_target, m_property, m_window, CurrentTime);
            XFlush(m_display);
        } else
            finishRead({});
        return;
    }
    std::string bytes;
    Atom type = None;
    if (!readProperty(bytes, type)) {
        finishRead({});
        return;
    }
    if (type == m_incr) {
        // The property was deleted by the read, which tells the owner to send the first chunk.
        m_state = ReadState::Incremental;
        return;
    }
    finishRead(decode(std::move(bytes), type));
}

// Each chunk is read and deleted, and the deletion asks the owner for the next one. A zero-length
// chunk marks the end, and decoding waits until then so that it sees the whole text.
void SelectionClipboard::onIncrementalChunk()
{
    std::string chunk;
    Atom type = None;
    if (!readProperty(chunk, type)) {
        finishRead({});
        return;
    }
    if (chunk.empty()) {
        finishRead(decode(std::move(m_buffer), type));
        return;
    }
    // Checked before appending, so m_buffer stays within MAX_TEXT_BYTES however long the owner
    // keeps sending.
    if (m_buffer.size() + chunk.size() > MAX_TEXT_BYTES) {
        finishRead({});
        return;
    }
    m_buffer += chunk;
}

bool SelectionClipboard::readProperty(std::string& out, Atom& type)
{
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so LONG_MAX / 4 asks for the whole value at once. Passing
    // True deletes the property after a complete read, which the incremental transfer depends on.
    if (XGetWindowProperty(m_display, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
            &count, &after, &data)
        != Success)
        return false;
    bool ok = true;
    // An INCR property carries a size hint rather than text, so its content is dropped and only
    // the type matters to the caller.
    if (type == m_incr)
        out.clear();
    else if (format == 8 && count <= MAX_TEXT_BYTES)
        out.assign(reinterpret_cast<const char*>(data), count);
    else if (count == 0)
        out.clear();
    else
        ok = false;
    if (data)
        XFree(data);
    return ok;
}

std::string SelectionClipboard::decode(std::string bytes, Atom type) const
{
    if (type == XA_STRING)
        return latin1ToUtf8(bytes);
    return bytes;
}

void SelectionClipboard::answerRequest(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None tells the requestor that it was refused. It is replaced only after data has been
    // stored, so every request gets a reply, even for another selection or an unknown target.
    reply.property = None;

    // Old clients name no property: the target's name is used then.
    const Atom property = request.property != None ? request.property : request.target;
    std::unique_lock lock(m_mutex);
    if (request.selection == m_clipboard && m_owned) {
        // Texts larger than one request would need the incremental protocol; they are refused.
        const size_t limit = XExtendedMaxRequestSize(m_display) ? XExtendedMaxRequestSize(m_display) * 4 - 64
                                                                : XMaxRequestSize(m_display) * 4 - 64;
        if (request.target == m_targets) {
            // Format 32 data is passed to Xlib as an array of longs, which is what Atom is, so the
            // array can be handed over directly even where long has 64 bits.
            const Atom targets[] = { m_targets, m_utf8, XA_STRING, m_text };
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(targets), 4);
            reply.property = property;
        } else if (request.target == m_utf8 || request.target == m_text || request.target == XA_STRING) {
            const std::string data = request.target == XA_STRING ? utf8ToLatin1(m_ownText) : m_ownText;
            // TEXT lets the owner pick the encoding, so it is answered with the type UTF8_STRING.
            const Atom type = request.target == XA_STRING ? XA_STRING : m_utf8;
            if (data.size() <= limit) {
                XChangeProperty(m_display, request.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.property = property;
            }
        }
    }
    lock.unlock();
    XEvent event{};
    event.xselection = reply;
    XSendEvent(m_display, request.requestor, False, NoEventMask, &event);
    XFlush(m_display);
}

}
