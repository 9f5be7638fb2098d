#!/usr/bin/env bash
# Checks the bundles `./run dist` wrote: the .deb's files and computed dependencies, lintian, the package unpacked
# where it lies (its nerid --version, a Windows and a web updater packed from it), and the Windows zip's file list.
# Usage: check-dist.sh DIST_DIR RELEASE_BUILD_DIR
set -euo pipefail
DIST=$1
BUILD=$2
fail() { echo "!! dist: $*" >&2; exit 1; }

version=$(sed -n 's/^project(nerid VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
deb=$DIST/nerid_${version}_amd64.deb
zip=$DIST/nerid-${version}-windows-x64.zip
[ -f "$deb" ] || fail "$deb is missing"
[ -f "$zip" ] || fail "$zip is missing"

# The .deb's file list: every shipped file where the desktop, the tool and the docs expect it.
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/nerid ./usr/bin/nerid-programmer ./usr/share/applications/nerid-programmer.desktop \
         ./usr/share/icons/hicolor/64x64/apps/nerid-programmer.png ./usr/share/doc/nerid/README.md \
         ./usr/share/doc/nerid/docs/vendor.md ./usr/share/doc/nerid/docs/factory.md \
         ./usr/share/doc/nerid/docs/updater.md ./usr/share/doc/nerid/docs/web.md \
         ./usr/share/doc/nerid/copyright ./usr/share/doc/nerid/changelog.gz ./usr/share/nerid/nerid-programmer.exe \
         ./usr/share/nerid/nerid-web.html \
         ./usr/share/man/man1/nerid.1.gz ./usr/share/man/man1/nerid-programmer.1.gz \
         ./usr/share/man/man1/nerid-sample-firmware.1.gz; do
  grep -qxF "$f" <<<"$files" || fail "$deb lacks $f"
done

# Dependencies computed from the binaries: the C library and the window's toolkit, nothing of Qt.
depends=$(dpkg-deb -f "$deb" Depends)
echo "== Depends: $depends"
grep -q 'libc6 (>=' <<<"$depends" || fail "Depends names no versioned libc6: $depends"
grep -q 'libgtk-3-0' <<<"$depends" || fail "Depends lacks the GTK 3 library: $depends"
if grep -qi 'qt' <<<"$depends"; then fail "Depends names Qt: $depends"; fi
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

# lintian: neither an error nor a warning.
if command -v lintian >/dev/null; then
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
  [ -z "$report" ] || echo "$report"
  if grep -q '^[EW]:' <<<"$report"; then fail "lintian reports errors or warnings"; fi
else
  fail "lintian is not installed"
fi

# The manual pages read as manual pages: each names its program and shows the options its --help gives.
for page in nerid nerid-programmer nerid-sample-firmware; do
  text=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$page.1.gz" | gunzip | man -l - 2>&1) ||
    fail "man cannot show $page.1"
  grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
  grep -q -- "--version" <<<"$text" || fail "$page.1 does not show --version"
done

# The package unpacked where it lies: the tool runs from there and finds the Windows base under ../share/nerid.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg -x "$deb" "$work/root"
got=$("$work/root/usr/bin/nerid" --version)
grep -qF "$version" <<<"$got" || fail "nerid --version printed '$got', not $version"
"$BUILD/bin/nerid-sample-firmware" -o "$work/firmware.hex"
"$work/root/usr/bin/nerid" pack "$work/firmware.hex" --target windows -o "$work/updater.exe" \
  || fail "nerid pack --target windows failed in the unpacked package"
head -c 2 "$work/updater.exe" | grep -q '^MZ' || fail "the Windows updater is not a PE file"
"$work/root/usr/bin/nerid" info "$work/updater.exe" >/dev/null || fail "nerid info cannot read the Windows updater"
"$work/root/usr/bin/nerid" pack "$work/firmware.hex" --target web -o "$work/updater.html" \
  || fail "nerid pack --target web failed in the unpacked package"
"$work/root/usr/bin/nerid" info "$work/updater.html" >/dev/null || fail "nerid info cannot read the web updater"

# The Windows zip: the tool, the updater base, the web page template, README, the customer's, the vendor's and the
# factory's pages and licence, and nothing else.
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
[ "$listed" = "LICENSE README.md docs/factory.md docs/updater.md docs/vendor.md docs/web.md nerid-programmer.exe nerid-web.html nerid.exe " ] ||
  fail "$zip holds: $listed"

echo "== dist: $(basename "$deb") $(stat -c %s "$deb") bytes, $(basename "$zip") $(stat -c %s "$zip") bytes: checked"
