#!/usr/bin/env bash
# The running application's CPU time against the full-window floor, both at once on one X
# server, so that both meet the same machine load.
#
#   bash tools/live-cpu.sh [BUILD_DIR] [SECONDS] [shown|minimised|covered] [CHANNEL_WINDOWS]
#
# BUILD_DIR (default build) holds app/tonvista and bench/full_window_floor; SECONDS (default
# 30) is the measured span; the third argument (default shown) is how the main window spends
# it: beside the floor, minimised, or covered whole by the floor's window. In a scratch folder under /tmp: a private Xvfb with openbox, a
# private PulseAudio server (tools/audio-server.sh) whose pipe source gets pink noise paced
# in real time, Tonvista with fresh settings (one channel, the default main window) measuring
# that source, and beside it the floor (bench/live/full_window_floor.cpp): a plain window of
# the main window's size that repaints its whole area from a prepared image every 16 ms.
# After a warm-up both processes' CPU time (user + system, /proc/PID/stat) is read at the
# start and end of the same span. Prints each as a share of one core and their ratio.
# With LIVE_CPU_PERF=FILE it records the application's profile over the span with perf
# (`perf report -i FILE`). With LIVE_CPU_SHOT=FILE.png it also takes a screenshot of the screen after the span (scrot).
# With LIVE_CPU_APPLOG=FILE the application's output is kept there.
# CHANNEL_WINDOWS (default 0) measures what channel windows add: the settings then hold that
# many extra channels on the same source; a first span is measured without their windows,
# then each channel's window is opened as a user does (the toolbar's channels menu), placed
# where no other window covers it, and a second span is measured. Prints both spans and
# the cost each window adds, as a share of the floor in the same span.
# With LIVE_CPU_LOST_SPANS=N (not with channel windows) it measures the wait for a lost
# input instead: the application measures the pipe source chosen by name (a source the
# server does not replace with another when it goes), the source is unloaded after the
# warm-up, and N spans of SECONDS each follow one another while the application tries once
# a second to open it again. One line per span: the span's end since the loss, both
# processes' shares, their ratio, and the application's threads, open files and resident
# memory at its end. A wait that costs the same throughout gives a flat ratio.
# Everything it started is stopped, by PID, when it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
placement=${3:-shown}
case $placement in shown | minimised | covered) ;; *)
  echo "live-cpu: the window is shown, minimised or covered, not $placement" >&2
  exit 2
  ;;
esac
channel_windows=${4:-0}
case $channel_windows in '' | *[!0-9]*)
  echo "live-cpu: the number of channel windows is a whole number, not $channel_windows" >&2
  exit 2
  ;;
esac
lost_spans=${LIVE_CPU_LOST_SPANS:-0}
case $lost_spans in '' | *[!0-9]*)
  echo "live-cpu: LIVE_CPU_LOST_SPANS is a whole number of spans, not $lost_spans" >&2
  exit 2
  ;;
esac
if [ "$lost_spans" -gt 0 ] && [ "$channel_windows" -gt 0 ]; then
  echo "live-cpu: the wait for a lost input is measured without channel windows" >&2
  exit 2
fi
app=$build/app/tonvista
floor=$build/bench/full_window_floor
for program in "$app" "$floor"; do
  [ -x "$program" ] || { echo "live-cpu: $program is missing; build it first" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool xwininfo sox python3; do
  command -v "$tool" >/dev/null || { echo "live-cpu: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d /tmp/tv-live-cpu.XXXXXX)
started=()
cleanup() {
  local pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
  done
  sleep 0.5
  [ -f "$scratch/server.pids" ] && bash "$root/tools/audio-server.sh" stop "$scratch/server.pids" >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# shellcheck source=tools/live-session.sh
source "$root/tools/live-session.sh"

# The X server, wide enough for both windows side by side (neither covers the other).
# With channel windows, a row of them below both (900 x 700 each, 940 apart).
screen=2600x1000
[ "$channel_windows" -gt 0 ] && screen=$((2600 > 940 * channel_windows ? 2600 : 940 * channel_windows))x1720
start_desktop live-cpu "$screen" "$scratch" || exit 1

# The sound server and its paced pink noise (48 kHz mono float, 10 ms at a time).
eval "$(bash "$root/tools/audio-server.sh" start pulseaudio "$scratch/server" "$scratch/server.pids")"
sox -q -n -t raw -r 48000 -e floating-point -b 32 -c 1 - synth 3600 pinknoise vol -12dB 2>/dev/null |
  python3 -c '
import os, sys, time
out = os.open(sys.argv[1], os.O_WRONLY)
chunk, period = 480 * 4, 0.01
due = time.monotonic()
while True:
    data = sys.stdin.buffer.read(chunk)
    if not data:
        break
    try:
        os.write(out, data)
    except OSError:
        break  # the source was unloaded
    due += period
    time.sleep(max(0.0, due - time.monotonic()))
' "$TONVISTA_TEST_PIPE_FIFO" &
started+=($!)

# The application with fresh settings; Space starts measuring the default source.
mkdir -p "$scratch/config/Tonvista" "$scratch/data" "$scratch/runtime" "$scratch/home"
chmod 700 "$scratch/runtime"
if [ "$channel_windows" -gt 0 ]; then
  # Extra channels "Channel 2", "Channel 3", ... on the default input (the pipe source).
  python3 - "$channel_windows" >"$scratch/config/Tonvista/Tonvista.conf" <<'PY'
import json, sys, uuid
channels = [{"id": str(uuid.uuid4()).upper(), "name": f"Channel {k + 2}", "channelIndex": 0}
            for k in range(int(sys.argv[1]))]
text = json.dumps(channels).replace("\\", "\\\\").replace('"', '\\"')
print("[General]")
print(f'Tonvista.extraChannels="@ByteArray({text})"')
PY
elif [ "$lost_spans" -gt 0 ]; then
  # The pipe source by name: when it goes, the capture fails instead of being moved.
  printf '[General]\nTonvista.deviceUID=%s\n' "$TONVISTA_TEST_PIPE_SOURCE" >"$scratch/config/Tonvista/Tonvista.conf"
fi
env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb "$app" >"${LIVE_CPU_APPLOG:-$scratch/app.log}" 2>&1 &
app_pid=$!
started+=("$app_pid")
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Tonvista$' | head -n1)
[ -n "$window" ] || { echo "live-cpu: the main window did not appear" >&2; exit 1; }
xdotool windowmove --sync "$window" 0 0
xdotool windowactivate --sync "$window"
sleep 1
xdotool key --window "$window" space
eval "$(xdotool getwindowgeometry --shell "$window")"
app_width=$WIDTH
app_height=$HEIGHT

# The floor beside it, at the main window's size.
QT_QPA_PLATFORM=xcb "$floor" "$app_width" "$app_height" "Full-window floor" >"$scratch/floor.log" 2>&1 &
floor_pid=$!
started+=("$floor_pid")
floor_window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$floor_pid" --name '^Full-window floor$' | head -n1)
[ -n "$floor_window" ] || { echo "live-cpu: the floor's window did not appear" >&2; exit 1; }
client_origin() { # WINDOW: the window's top-left corner on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
}
case $placement in
  shown) xdotool windowmove --sync "$floor_window" $((app_width + 40)) 0 ;;
  covered)
    # Client over client (the window manager's frames do not say where they put them):
    # the floor's window then covers every pixel of the application's.
    read -r app_x app_y < <(client_origin "$window")
    xdotool windowmove --sync "$floor_window" "$app_x" "$app_y" || true
    xdotool windowactivate --sync "$floor_window"
    ;;
  minimised) xdotool windowmove --sync "$floor_window" $((app_width + 40)) 0 && xdotool windowminimize --sync "$window" ;;
esac
sleep 5 # warm-up: the first analysis passes, the first rows, font caches

# One measured span: prints the application's and the floor's clock ticks over it.
measure() {
  local app0 floor0 app1 floor1
  app0=$(ticks "$app_pid")
  floor0=$(ticks "$floor_pid")
  if [ -n "${LIVE_CPU_PERF:-}" ]; then
    perf record -F 499 -g -p "$app_pid" -o "$LIVE_CPU_PERF" -- sleep "$seconds" >/dev/null 2>&1 ||
      echo "live-cpu: no profile (perf failed)" >&2
  else
    sleep "$seconds"
  fi
  app1=$(ticks "$app_pid")
  floor1=$(ticks "$floor_pid")
  kill -0 "$app_pid" 2>/dev/null || { echo "live-cpu: the application ended during the run" >&2; exit 1; }
  echo "$((app1 - app0)) $((floor1 - floor0))"
}
if [ "$lost_spans" -gt 0 ]; then
  # The source goes; the alert's dialog is closed (as a user would), and the wait goes on.
  module=$(pactl list short modules | awk -v name="source_name=$TONVISTA_TEST_PIPE_SOURCE" '$0 ~ name {print $1; exit}')
  [ -n "$module" ] || { echo "live-cpu: the pipe source's module was not found" >&2; exit 1; }
  pactl unload-module "$module"
  sleep 2
  xdotool key Return
  sleep 1
  hz=$(getconf CLK_TCK)
  echo "waiting for a lost input, window $app_width""x$app_height, $placement, spans of $seconds s"
  echo "since loss   tonvista %   floor %   ratio   threads   files   RSS kB"
  for ((k = 1; k <= lost_spans; k++)); do
    read -r app_ticks floor_ticks < <(measure)
    python3 - "$app_ticks" "$floor_ticks" "$hz" "$seconds" "$k" "$(ls "/proc/$app_pid/task" | wc -l)" \
      "$(ls "/proc/$app_pid/fd" | wc -l)" "$(awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status")" <<'PY'
import sys
app, floor, hz, seconds = (float(v) for v in sys.argv[1:5])
k, threads, files, rss = (int(v) for v in sys.argv[5:9])
share = lambda t: 100.0 * t / hz / seconds
ratio = app / floor if floor > 0 else float("inf")
print(f"{int(k * seconds):7d} s   {share(app):10.2f}   {share(floor):7.2f}   {ratio:5.3f}   {threads:7d}   {files:5d}   {rss:6d}")
PY
  done
  exit 0
fi
read -r app_ticks floor_ticks < <(measure)

with_windows=""
if [ "$channel_windows" -gt 0 ]; then
  # The application's visible windows (a menu that opens is one more).
  shown_windows() { xdotool search --onlyvisible --pid "$app_pid" "" 2>/dev/null | wc -l; }
  for ((k = 1; k <= channel_windows; k++)); do
    # The toolbar's channels button (right of the input's name, "Default Input") opens a
    # menu "Open in Window": the main input, then the extra channels in order. The keys go
    # only to a menu that is up (sent before, they would reach the main window's buttons).
    # Where the menu does not open or the keys do not reach it, the whole step is tried
    # again (up to three times).
    channel_window=""
    for attempt in 1 2 3; do
      [ -n "$channel_window" ] && break
      [ "$attempt" -gt 1 ] && xdotool key Escape # a menu the last try left up
      xdotool windowactivate --sync "$window"
      read -r menu_x menu_y < <(client_origin "$window")
      before=$(shown_windows)
      xdotool mousemove $((menu_x + 200)) $((menu_y + 41)) click 1
      menu_up=""
      for _ in $(seq 30); do
        [ "$(shown_windows)" -gt "$before" ] && { menu_up=1; break; }
        sleep 0.1
      done
      [ -n "$menu_up" ] || continue
      sleep 0.3
      for ((i = 0; i <= k; i++)); do
        xdotool key Down
        sleep 0.3
      done
      xdotool key Return
      channel_window=$(timeout 10 xdotool search --sync --onlyvisible --name " Channel $((k + 1))\$" | head -n1 || true)
    done
    [ -n "$channel_window" ] || { echo "live-cpu: the window of Channel $((k + 1)) did not open" >&2; exit 1; }
    xdotool windowsize --sync "$channel_window" 900 700
    xdotool windowmove --sync "$channel_window" $((940 * (k - 1))) 1000
  done
  sleep 5 # warm-up of the new windows
  with_windows=$(measure)
fi
if [ -n "${LIVE_CPU_SHOT:-}" ]; then
  scrot -o "$LIVE_CPU_SHOT" || echo "live-cpu: no screenshot (scrot failed)" >&2
fi

hz=$(getconf CLK_TCK)
python3 - "$app_ticks" "$floor_ticks" "$hz" "$seconds" "$app_width" "$app_height" "$placement" \
  "$channel_windows" $with_windows <<'PY'
import sys
app, floor, hz, seconds, w, h = (float(v) for v in sys.argv[1:7])
windows = int(sys.argv[8])
share = lambda t: 100.0 * t / hz / seconds
ratio = lambda a, f: a / f if f > 0 else float("inf")
print(f"window {int(w)}x{int(h)}, {sys.argv[7]}, {int(seconds)} s" + (f", {windows} extra channels" if windows else ""))
print(f"tonvista            {share(app):6.2f} % of a core")
print(f"full-window floor   {share(floor):6.2f} % of a core")
print(f"ratio               {ratio(app, floor):6.2f} x the floor")
if windows:
    app2, floor2 = (float(v) for v in sys.argv[9:11])
    print(f"with {windows} channel windows (900x700), the next {int(seconds)} s:")
    print(f"tonvista            {share(app2):6.2f} % of a core")
    print(f"full-window floor   {share(floor2):6.2f} % of a core")
    print(f"ratio               {ratio(app2, floor2):6.2f} x the floor")
    print(f"each window adds    {(ratio(app2, floor2) - ratio(app, floor)) / windows:6.2f} x the floor")
PY
