#!/usr/bin/env bash
# The web updater the Windows tool makes is the one the Linux tool makes: the same firmware packed by nerid.exe under
# wine, with the page template beside it as in the zip, and by the native nerid on that template, byte for byte.
# Usage: web_page_same.sh TOOLS_DIR NATIVE_NERID OUT WINE_LAUNCHER...
set -euo pipefail
tools=$1 native=$2 out=$3
shift 3
fail() { echo "web_page_same: $*" >&2; exit 1; }

[ -f "$tools/nerid-web.html" ] || fail "no page template beside nerid.exe in $tools (the native build makes it)"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
"$(dirname "$native")/nerid-sample-firmware" -o firmware.hex --flash-bytes 0x800
"$@" "$tools/nerid.exe" pack firmware.hex --target web -o windows.html || fail "nerid.exe pack --target web failed"
"$native" pack firmware.hex --target web --base "$tools/nerid-web.html" -o linux.html
cmp -s windows.html linux.html || fail "the page nerid.exe made differs from the native tool's"
"$@" "$tools/nerid.exe" info windows.html >info.txt || fail "nerid.exe info cannot read its page: $(cat info.txt)"
grep -q "^name: *SAMPLE" info.txt || fail "nerid.exe info: $(cat info.txt)"
echo "web_page_same: $(stat -c %s windows.html) bytes, the same from both tools"
