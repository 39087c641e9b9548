#!/usr/bin/env bash
# Wall time of start-up to the first frame shown and of close to process exit, and the resident
# memory once started, as medians over several runs of a work directory under a private Xvfb.
# With LÖVE installed (`love` on PATH, or LOVE=<path>), a one-colour LÖVE game (startup_love/)
# runs alternately under the same Xvfb as the anchor, and the ratios are printed. Builds nothing.
# Usage: startup_bench.sh <Release vemrix> <work dir, e.g. sample/> [runs, default 10]
#
# Method: one driver process starts the program and polls the X server every millisecond. The
# first frame counts as shown when a top-level window is viewable and a pixel of its centre
# region is neither black nor white (a new window shows its plain background; the sample paints
# a colour field). One second later the resident memory (VmRSS) is read and a WM_DELETE_WINDOW
# client message is sent, as a window manager's close button sends; close time runs from sending
# it to the process having exited, seen through a pidfd that wakes the driver at once.
set -u
[ $# -ge 2 ] || { echo "usage: $0 <vemrix> <work dir> [runs]" >&2; exit 2; }
vemrix=$(readlink -f "$1")
workdir=$(readlink -f "$2")
runs=${3:-10}
[ -x "$vemrix" ] || { echo "not an executable: $vemrix" >&2; exit 2; }
[ -f "$workdir/init.lua" ] || { echo "no init.lua in $workdir" >&2; exit 2; }

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; }
trap cleanup EXIT
exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r -t 30 _ xvfb_pid <&3 || { echo "Xvfb did not start" >&2; exit 1; }
read -r -t 30 display <&3 || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1

love=${LOVE:-$(command -v love || true)}
lovegame=$(dirname "$(readlink -f "$0")")/startup_love

python3 - "$vemrix" "$workdir" "$runs" "$love" "$lovegame" <<'PY'
import ctypes
import os
import select
import statistics
import subprocess
import sys
import time

vemrix, workdir, runs, love, lovegame = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
x11 = ctypes.CDLL("libX11.so.6")


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XSetErrorHandler.argtypes = [ErrorHandler]

# Windows come and go while they are polled: their errors are expected, not fatal.
ignore_errors = ErrorHandler(lambda display, event: 0)
x11.XSetErrorHandler(ignore_errors)
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x11.XDefaultRootWindow(display)
ALL_PLANES, Z_PIXMAP, IS_VIEWABLE = 0xFFFFFFFF, 2, 2


def top_windows():
    root_out, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(count)):
        return []
    windows = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    return windows


def painted(window):
    attributes = Attributes()
    if not x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
        return False
    if attributes.map_state != IS_VIEWABLE or attributes.width < 8 or attributes.height < 8:
        return False
    cx, cy = attributes.width // 2, attributes.height // 2
    image = x11.XGetImage(display, window, cx - 4, cy - 4, 8, 8, ALL_PLANES, Z_PIXMAP)
    if not image:
        return False
    try:
        return any((x11.XGetPixel(image, x, y) & 0xFFFFFF) not in (0, 0xFFFFFF) for x in range(8) for y in range(8))
    finally:
        x11.XDestroyImage(image)


def first_painted_window():
    for window in top_windows():
        if painted(window):
            return window
    return None


def close(window):
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)


def wait_exit(client, timeout):
    """The exit code once the process has ended; None after `timeout` seconds. The pidfd becomes
    readable the moment the process ends, unlike Popen.wait's sleeping poll."""
    try:
        pidfd = os.pidfd_open(client.pid)
    except (AttributeError, OSError):
        try:
            return client.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
    try:
        poller = select.poll()
        poller.register(pidfd, select.POLLIN)
        if not poller.poll(timeout * 1000):
            return None
    finally:
        os.close(pidfd)
    return client.wait()


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(name, command, cwd, run):
    if first_painted_window():
        sys.exit("a painted window is already on the display")
    log = open("/dev/null", "w")
    started = time.monotonic()
    client = subprocess.Popen(command, cwd=cwd, stdout=log, stderr=log)
    window = None
    while window is None:
        if client.poll() is not None:
            sys.exit("%s run %d: ended with code %d before a frame was shown" % (name, run + 1, client.returncode))
        if time.monotonic() - started > 60:
            client.kill()
            sys.exit("%s run %d: no frame within 60 s" % (name, run + 1))
        window = first_painted_window()
        if window is None:
            time.sleep(0.001)
    shown = time.monotonic()
    # Steady state before the close request: the start-up work must not count as close time.
    time.sleep(1.0)
    resident = resident_kib(client.pid)
    closing = time.monotonic()
    close(window)
    code = wait_exit(client, 60)
    ended = time.monotonic()
    if code is None:
        client.kill()
        sys.exit("%s run %d: did not end within 60 s of the close request" % (name, run + 1))
    x11.XSync(display, 0)
    if code != 0:
        sys.exit("%s run %d: exit code %d" % (name, run + 1, code))
    result = ((shown - started) * 1000, (ended - closing) * 1000, resident / 1024)
    print("%-6s run %2d: first frame %7.1f ms, close to exit %7.1f ms, resident %6.1f MiB" % ((name, run + 1) + result))
    return result


programs = [("vemrix", [vemrix], workdir)]
if love:
    programs.append(("love", [love, lovegame], lovegame))
results = {name: [] for name, _, _ in programs}
for run in range(runs):
    for name, command, cwd in programs:
        results[name].append(measure(name, command, cwd, run))

medians = {}
for name, samples in results.items():
    startups, closes, residents = zip(*samples)
    medians[name] = (statistics.median(startups), statistics.median(closes), statistics.median(residents))
    print("%s, median of %d runs: start-up to first frame %.1f ms (min %.1f, max %.1f), close to exit %.1f ms (min %.1f, max %.1f), "
          "resident %.1f MiB" % (name, runs, medians[name][0], min(startups), max(startups), medians[name][1], min(closes), max(closes),
                                 medians[name][2]))
if "love" in medians:
    ours, anchor = medians["vemrix"], medians["love"]
    print("vemrix / love: start-up %.2fx, close to exit %.2fx, resident %.2fx"
          % (ours[0] / anchor[0], ours[1] / anchor[1], ours[2] / anchor[2]))
PY
