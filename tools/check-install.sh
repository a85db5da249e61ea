#!/usr/bin/env bash
# Installs a build into a scratch prefix, as `cmake --install` does for a user, and checks
# what the desktop's launcher relies on: the desktop entry and the AppStream metainfo
# validate, the icon is there at each size of the icon theme (named as the entry names it),
# the shipped documents sit where the program looks for them, and the entry's command starts
# the installed program, a second start through it handing over to the running one.
#   Usage: tools/check-install.sh BUILD_DIR
set -euo pipefail
build=$1
id=org.tonvista.Tonvista
scratch=$(mktemp -d)
first_pid=""
cleanup() {
  if [ -n "$first_pid" ]; then
    kill "$first_pid" 2>/dev/null || true
    wait "$first_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "cmake --install failed"; }

entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -x "$prefix/bin/tonvista" ] || fail "no program at bin/tonvista"
[ -f "$entry" ] || fail "no desktop entry at share/applications/$id.desktop"
[ -f "$metainfo" ] || fail "no metainfo at share/metainfo/$id.metainfo.xml"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" || fail "the metainfo does not validate"
grep -qx "Icon=$id" "$entry" || fail "the entry does not name the icon $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo does not name the entry"

# A PNG's width and height: the big-endian words at bytes 16 and 20.
png_size() { # FILE
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}
for side in 16 22 24 32 48 64 128; do
  icon=$prefix/share/icons/hicolor/${side}x${side}/apps/$id.png
  [ -f "$icon" ] || fail "no icon at share/icons/hicolor/${side}x${side}/apps/$id.png"
  [ "$(png_size "$icon")" = "${side}x${side}" ] || fail "the ${side}x${side} icon is $(png_size "$icon")"
done
for document in README.md LICENSE; do
  [ -f "$prefix/share/doc/tonvista/$document" ] || fail "no $document in share/doc/tonvista"
done

# The entry's command, run as a launcher runs it: found on the PATH, no field codes to fill.
command=$(sed -n 's/^Exec=//p' "$entry")
case $command in *%*) fail "the entry's command has field codes: $command" ;; esac
export PATH="$prefix/bin:$PATH" QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
[ "$(command -v "${command%% *}")" = "$prefix/bin/tonvista" ] || fail "the entry's command is not the installed program: $command"
$command >"$scratch/first.log" 2>&1 &
first_pid=$!
# Running once it listens for later launches: its socket in the runtime folder.
for _ in $(seq 1 300); do
  [ -n "$(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null)" ] && break
  kill -0 "$first_pid" 2>/dev/null || { cat "$scratch/first.log"; fail "the installed program ended at start"; }
  sleep 0.1
done
[ -n "$(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null)" ] || { cat "$scratch/first.log"; fail "the installed program did not start within 30 s"; }
# A second start from the launcher hands over to the running program and ends at once.
timeout 30 $command >"$scratch/second.log" 2>&1 || { cat "$scratch/second.log"; fail "a second start did not hand over to the running program"; }
kill -0 "$first_pid" 2>/dev/null || fail "the running program ended at a second start"
kill -TERM "$first_pid"
status=0
wait "$first_pid" || status=$?
first_pid=""
[ "$status" -eq 0 ] || { cat "$scratch/first.log"; fail "the installed program ended with status $status on SIGTERM"; }
echo "check-install: the installed program, its entry, metainfo and icons are in order"
