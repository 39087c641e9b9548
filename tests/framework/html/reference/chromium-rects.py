#!/usr/bin/env python3
"""Writes rects.json: the layout rectangles headless Chromium gives every
element with an id in the reference documents of this folder.

Usage: chromium-rects.py [--chromium PATH] [--check] [NN-name.html ...]

Each document is copied into a temporary folder with a small script appended
that writes the rectangles as JSON into a <pre id="__rects">; Chromium's
--dump-dom output is then parsed. Nothing goes over the network and the
committed documents are never modified. With --check the result is compared
with the committed rects.json instead of written (exit status 1 on a
difference).
"""

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "rects.json")
VIEWPORT_W = 800
VIEWPORT_H = 600
TIMEOUT_S = 120

FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--hide-scrollbars",
    "--force-device-scale-factor=1",
]

# Appended before </body>. Rectangles are in CSS pixels relative to the
# viewport; the viewport and client size are reported too so that a run whose
# viewport is not the one asked for (or that shows a scroll bar) is rejected.
PROBE = """<script>
(function () {
  var out = {
    viewport: [window.innerWidth, window.innerHeight],
    client: [document.documentElement.clientWidth, document.documentElement.clientHeight],
    scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    rects: {}, duplicates: []
  };
  var all = document.querySelectorAll("[id]");
  for (var i = 0; i < all.length; i++) {
    var r = all[i].getBoundingClientRect();
    if (Object.prototype.hasOwnProperty.call(out.rects, all[i].id)) out.duplicates.push(all[i].id);
    out.rects[all[i].id] = [r.x, r.y, r.width, r.height];
  }
  var pre = document.createElement("pre");
  pre.id = "__rects";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>
"""

PRE_RE = re.compile(r'<pre id="__rects">(.*?)</pre>', re.S)


class Failure(Exception):
    pass


def find_chromium(explicit):
    if explicit:
        return explicit
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    raise Failure("chromium not found; install it with: apt-get install -y chromium")


def documents(names):
    if names:
        docs = []
        for name in names:
            base = os.path.basename(name)
            if not os.path.isfile(os.path.join(HERE, base)):
                raise Failure("no such reference document: " + base)
            docs.append(base)
        return docs
    return sorted(f for f in os.listdir(HERE) if re.fullmatch(r"\d\d-[a-z0-9-]+\.html", f))


def run_probe(chromium, text, window_h, tmp):
    if "</body>" not in text:
        raise Failure("document has no </body>")
    page = os.path.join(tmp, "page.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", PROBE + "</body>", 1))
    profile = tempfile.mkdtemp(prefix="profile-", dir=tmp)
    cmd = [chromium] + FLAGS + [
        "--user-data-dir=" + profile,
        "--window-size=%d,%d" % (VIEWPORT_W, window_h),
        "--dump-dom",
        "file://" + page,
    ]
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise Failure("chromium did not finish within %d s" % TIMEOUT_S)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    match = PRE_RE.search(proc.stdout)
    if not match:
        tail = "\n".join(proc.stderr.strip().splitlines()[-5:])
        raise Failure("chromium (exit %d) printed no rectangles:\n%s" % (proc.returncode, tail))
    return json.loads(html.unescape(match.group(1)))


def window_height(chromium, tmp):
    """Headless Chromium keeps part of the window for its (invisible) frame;
    find the window height that yields a 600 pixel high viewport."""
    probe = "<!DOCTYPE html><html><head></head><body></body></html>"
    got = run_probe(chromium, probe, VIEWPORT_H, tmp)["viewport"][1]
    return VIEWPORT_H + (VIEWPORT_H - got)


def measure(chromium, doc, window_h, tmp):
    with open(os.path.join(HERE, doc), encoding="utf-8") as f:
        text = f.read()
    data = run_probe(chromium, text, window_h, tmp)
    if data["viewport"] != [VIEWPORT_W, VIEWPORT_H]:
        raise Failure("viewport is %dx%d, not %dx%d" % (*data["viewport"], VIEWPORT_W, VIEWPORT_H))
    if data["client"] != [VIEWPORT_W, VIEWPORT_H] or data["scroll"] != [VIEWPORT_W, VIEWPORT_H]:
        raise Failure("document overflows the viewport (client %s, scroll %s)" % (data["client"], data["scroll"]))
    if data["duplicates"]:
        raise Failure("duplicate ids: " + ", ".join(data["duplicates"]))
    rects = {}
    for key in sorted(data["rects"]):
        if key == "__rects":
            continue
        rects[key] = [round(v + 0.0, 2) for v in data["rects"][key]]
    if not rects:
        raise Failure("no element with an id")
    return rects


def dump(result):
    # One element per line keeps diffs of regenerated references readable.
    lines = ["{"]
    docs = sorted(result)
    for i, doc in enumerate(docs):
        lines.append("  %s: {" % json.dumps(doc))
        ids = sorted(result[doc])
        for j, key in enumerate(ids):
            nums = ", ".join(("%d" % v) if float(v).is_integer() else repr(v) for v in result[doc][key])
            lines.append("    %s: [%s]%s" % (json.dumps(key), nums, "," if j + 1 < len(ids) else ""))
        lines.append("  }" + ("," if i + 1 < len(docs) else ""))
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description="Reference layout rectangles from headless Chromium.")
    parser.add_argument("--chromium", help="Chromium binary (default: chromium from PATH)")
    parser.add_argument("--check", action="store_true", help="compare with rects.json instead of writing it")
    parser.add_argument("docs", nargs="*", help="documents to measure (default: all NN-name.html)")
    args = parser.parse_args()

    try:
        chromium = find_chromium(args.chromium)
        docs = documents(args.docs)
        if not docs:
            raise Failure("no reference documents in " + HERE)
        result = {}
        with tempfile.TemporaryDirectory(prefix="chromium-rects-") as tmp:
            window_h = window_height(chromium, tmp)
            for doc in docs:
                try:
                    result[doc] = measure(chromium, doc, window_h, tmp)
                except Failure as e:
                    raise Failure("%s: %s" % (doc, e))
    except Failure as e:
        print("chromium-rects: " + str(e), file=sys.stderr)
        return 1

    previous = {}
    if os.path.exists(OUTPUT):
        with open(OUTPUT, encoding="utf-8") as f:
            previous = json.load(f)

    if args.check:
        differ = [d for d in docs if previous.get(d) != result[d]]
        for d in differ:
            print("differs: " + d, file=sys.stderr)
        return 1 if differ else 0

    # Measuring a subset keeps the other documents' references.
    if args.docs:
        merged = {d: r for d, r in previous.items() if os.path.isfile(os.path.join(HERE, d))}
        merged.update(result)
        result = merged
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(dump(result))
    print("wrote %d documents to %s" % (len(docs), os.path.relpath(OUTPUT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
