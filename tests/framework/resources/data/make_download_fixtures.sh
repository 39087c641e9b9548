#!/bin/sh
# Rebuilds the fixtures of the download, archive and checksum tests in this folder.
# Needs zip, xz-utils, python3, coreutils (sha256sum) and, for the rar files, npm.
#
# The rar files cannot be made here (no free rar writer exists); they are real archives taken unchanged
# from two MIT-licensed npm packages:
#   archives/single.rar       rar-stream 1.3.6, src/__fixtures__/single/single.rar (RAR 4, compressed),
#                             with its original content as archives/single.txt
#   archives/testcontent.rar  unrar-js 0.2.3, test/test.rar (RAR 4, Windows paths "testContent\...")
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p archives lzma checksums

stamp() { find "$1" -exec touch -h -d '2024-01-01 00:00:00 UTC' {} +; }

# Sub-path and strip cases.
mkdir -p "$tmp/layout/pkg/data" "$tmp/layout/mydata" "$tmp/layout/docs"
printf 'x = 1\n' > "$tmp/layout/pkg/data/x.lua"
printf 'y = 2\n' > "$tmp/layout/mydata/y.lua"
printf 'read me\n' > "$tmp/layout/docs/readme.txt"
stamp "$tmp/layout"
rm -f archives/layout.zip
(cd "$tmp/layout" && zip -q -X -r "$OLDPWD/archives/layout.zip" pkg mydata docs)

# A release with its own top folder beside a top-level file.
mkdir -p "$tmp/release/client-1.2/modules"
printf 'a = "module"\n' > "$tmp/release/client-1.2/modules/a.lua"
printf 'a = "top"\n' > "$tmp/release/a.lua"
stamp "$tmp/release"
rm -f archives/release.zip
(cd "$tmp/release" && zip -q -X -r "$OLDPWD/archives/release.zip" client-1.2 a.lua)

# Folders only.
mkdir -p "$tmp/folders/empty/inner"
stamp "$tmp/folders"
rm -f archives/folders.zip
(cd "$tmp/folders" && zip -q -X -r "$OLDPWD/archives/folders.zip" empty)

# Entries no zip tool writes: escaping names, links, a damaged entry.
python3 - <<'EOF'
import zipfile

def entry(name, mode=0o100644):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = mode << 16
    return info

with zipfile.ZipFile("archives/hostile.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["../escape.txt", "a/../../escape2.txt", "./dot.txt", "/rooted.txt", "C:/drive.txt",
                 "//server/share/unc.txt", "sub\\back.txt", "a/../folded.txt", "ok.txt"]:
        z.writestr(entry(name), "content of " + name)

with zipfile.ZipFile("archives/links.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr(entry("link", 0o120777), "../outside")
    z.writestr(entry("link/inside.txt"), "inside")
    z.writestr(entry("plain.txt"), "plain")

# bzip2 entries that expand far beyond their size: 3 MiB each from about a hundred bytes.
with zipfile.ZipFile("archives/expanding.zip", "w", zipfile.ZIP_BZIP2) as z:
    for name, body in [("first.txt", b"first body"), ("a.bin", bytes(3 * 1024 * 1024)), ("b.bin", bytes(3 * 1024 * 1024))]:
        info = entry(name)
        info.compress_type = zipfile.ZIP_BZIP2
        z.writestr(info, body)

with zipfile.ZipFile("archives/badcrc.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr(entry("first.txt"), "first body")
    z.writestr(entry("second.txt"), "second body")
data = open("archives/badcrc.zip", "rb").read()
assert data.count(b"second body") == 1
open("archives/badcrc.zip", "wb").write(data.replace(b"second body", b"SECOND BODY"))
EOF

# LZMA streams in both container formats of xz.
printf 'compressed with xz\n' > "$tmp/text"
xz -c "$tmp/text" > lzma/text.xz
xz -c --format=lzma "$tmp/text" > lzma/text.lzma

# Checksum tree and its oracle: "virtual path, CRC-32, SHA-256" per line.
rm -rf checksums
mkdir -p checksums/sub/deeper
printf 'alpha\n' > checksums/a.txt
printf '\000\001\002\377' > checksums/sub/b.bin
: > checksums/sub/deeper/empty.txt
python3 - <<'EOF'
import zlib
# A content whose CRC-32 has leading zero digits, to see them dropped.
n = 0
while zlib.crc32(b"lead %d" % n) >= 0x01000000:
    n += 1
open("checksums/lead.bin", "wb").write(b"lead %d" % n)
EOF
(
    cd checksums
    for f in $(find . -type f | sort); do
        path=${f#.}
        crc=$(python3 -c 'import sys, zlib; print("%x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$f")
        sha=$(sha256sum "$f" | cut -d' ' -f1)
        echo "$path $crc $sha"
    done
) > checksums.txt

# The rar files, fetched from the npm registry.
if command -v npm >/dev/null; then
    (
        cd "$tmp"
        npm pack --silent rar-stream@1.3.6 unrar-js@0.2.3 >/dev/null
        mkdir rs ujs
        tar xzf rar-stream-1.3.6.tgz -C rs
        tar xzf unrar-js-0.2.3.tgz -C ujs
    )
    cp "$tmp/rs/package/src/__fixtures__/single/single.rar" archives/single.rar
    cp "$tmp/rs/package/src/__fixtures__/single/single.txt" archives/single.txt
    cp "$tmp/ujs/package/test/test.rar" archives/testcontent.rar
fi
