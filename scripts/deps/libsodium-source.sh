#!/usr/bin/env bash
# Puts Debian's source of libsodium, as `apt-get source` fetches and checks it
# and with its configure script made as Debian's own build makes it, into DEST
# (the Windows build cross-compiles it: src/updater/CMakeLists.txt).
# When the machine has no deb-src entry for Debian's archive, it adds one
# beside the existing entries and refreshes only that entry's lists (as root,
# or through sudo). Every network step is bounded.
#
# Usage: scripts/deps/libsodium-source.sh DEST
set -euo pipefail

dest="${1:?usage: libsodium-source.sh DEST}"
entry=/etc/apt/sources.list.d/quorix-deb-src.sources
limit="${QUORIX_APT_TIMEOUT_S:-600}"

source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
say() { printf 'libsodium source: %s\n' "$*" >&2; }
fail() { say "$*"; exit 1; }

[ -f "$dest/configure" ] && exit 0
command -v apt-get >/dev/null || fail "apt-get is needed (Debian or a derivative)"
command -v dpkg-source >/dev/null || fail "dpkg-source is needed: apt-get install dpkg-dev"
command -v autoreconf >/dev/null || fail "autoreconf is needed: apt-get install autoconf automake libtool"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

source_known() { apt-get source --print-uris -q libsodium >/dev/null 2>&1; }

# The deb-src twin of every entry for Debian's own archive, in both formats
# apt reads: deb822 stanzas (*.sources) and one-line entries (*.list).
deb_src_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$entry" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && /debian-archive-keyring|\/debian(-security)?\/?([ \t]|\n|$)/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $0 ~ /\/debian(-security)?\/?([ \t]|$)/ {
        line = $0; sub(/^deb[ \t]+/, "", line)
        printf "Types: deb-src\n"
        if (line ~ /^\[/) { opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1)
          if (opts ~ /signed-by=/) { s = opts; sub(/.*signed-by=/, "", s); sub(/[ \t].*/, "", s); printf "Signed-By: %s\n", s } }
        n = split(line, w, /[ \t]+/); i = 1; while (w[i] == "") i++
        printf "URIs: %s\nSuites: %s\nComponents:", w[i], w[i + 1]
        for (j = i + 2; j <= n; j++) if (w[j] != "") printf " %s", w[j]
        printf "\n\n" }' "$f"
  done
}

if ! source_known; then
  if [ ! -f "$entry" ]; then
    entries="$(deb_src_entries)"
    [ -n "$entries" ] || fail "found no entry for Debian's archive in /etc/apt to add a deb-src entry beside"
    say "adding the deb-src entry $entry for Debian's archive"
    printf '# Debian source packages, for cross-building libsodium (Quorix AI desktop build).\n%s\n' "$entries" |
      $sudo tee "$entry" >/dev/null || fail "cannot write $entry (run as root or with sudo)"
  fi
  say "reading the source package lists (at most ${limit} s)"
  # Only the deb-src entry's lists: the machine's other lists stay as they
  # are. While another package manager holds the lists, it waits for it.
  APT_SUDO="timeout $limit $sudo" APT_LOCK_WAIT_S="$limit" apt_get_waiting update -q \
    -o Dir::Etc::sourcelist="$entry" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0 >&2 ||
    fail "apt-get update of $entry failed or took over ${limit} s"
  source_known || fail "apt knows no source package libsodium even with $entry"
fi

# apt-get source checks each file against the signed index before dpkg-source unpacks it.
work="$(mktemp -d "${dest%/}.download.XXXXXX")"
trap 'rm -rf "$work"' EXIT
say "fetching Debian's source of libsodium (at most ${limit} s)"
(cd "$work" && timeout "$limit" apt-get source -q libsodium >&2) ||
  fail "apt-get source libsodium failed or took over ${limit} s"
tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n 1)"
[ -n "$tree" ] && [ -f "$tree/configure.ac" ] || fail "the unpacked source has no configure.ac"
# As Debian's own build does (dh_autoreconf): the source carries no configure script.
(cd "$tree" && autoreconf -fi >&2) || fail "autoreconf failed in $tree"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$tree" "$dest"
say "unpacked into $dest"
