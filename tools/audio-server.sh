#!/usr/bin/env bash
# A private sound server for the audio tests: real capture, no sound card needed.
#
#   bash tools/audio-server.sh start KIND DIR PIDFILE
#       KIND is pulseaudio or pipewire (with pipewire-pulse and WirePlumber). DIR is a
#       fresh scratch folder for the server's runtime and state. Starts the server
#       detached, waits until it is usable and prints `export VAR=value` lines on stdout;
#       everything else goes to stderr.
#   bash tools/audio-server.sh stop PIDFILE
#       Stops exactly the processes that `start` recorded in PIDFILE and removes DIR.
#
# The server has
#   - a null sink "testsink" (float32, 48 kHz, stereo), the default sink; its monitor is
#     what the computer plays;
#   - a pipe source "pipesrc" (float32, 48 kHz, mono), the default source, fed by the tests
#     through the FIFO $TONVISTA_TEST_PIPE_FIFO. It produces audio only while a writer is
#     attached and is clocked by that writer, so writers pace themselves in real time.
# Exports: PULSE_SERVER, TONVISTA_AUDIO_SERVER_KIND, TONVISTA_AUDIO_SERVER_SCRIPT,
# TONVISTA_TEST_SINK, TONVISTA_TEST_PIPE_SOURCE, TONVISTA_TEST_PIPE_FIFO.
set -euo pipefail

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

log() { echo "audio-server: $*" >&2; }
die() { log "$*"; exit 1; }

# Environment for the server processes and for pactl against them.
server_env() { # DIR
  local dir=$1
  echo "HOME=$dir/home" "XDG_RUNTIME_DIR=$dir/runtime" "XDG_CONFIG_HOME=$dir/config" \
    "XDG_STATE_HOME=$dir/state" "XDG_DATA_HOME=$dir/data" "XDG_CACHE_HOME=$dir/cache" \
    "PULSE_RUNTIME_PATH=$dir/runtime/pulse" "PULSE_STATE_PATH=$dir/state/pulse"
}

# Runs a command with the server's environment and without any inherited server address.
# It execs (env, setsid and the program keep one PID), so `$!` of a background call is the
# program's own PID.
in_server_env() { # DIR CMD...
  local dir=$1
  shift
  # shellcheck disable=SC2046
  exec env -u DBUS_SESSION_BUS_ADDRESS -u PIPEWIRE_REMOTE -u PULSE_SERVER -u PULSE_COOKIE \
    $(server_env "$dir") "$@"
}

pactl_at() { # DIR ARGS...
  local dir=$1
  shift
  env -u PULSE_COOKIE PULSE_SERVER="unix:$dir/runtime/pulse/native" timeout 5 pactl "$@"
}

record_pid() { # PIDFILE PID NAME
  echo "pid $2 $3" >>"$1"
}

wait_until() { # SECONDS CMD...: polls CMD every 50 ms
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

default_sink_is_testsink() { # DIR
  [ "$(pactl_at "$1" get-default-sink 2>/dev/null)" = testsink ]
}

default_source_is_pipesrc() { # DIR
  [ "$(pactl_at "$1" get-default-source 2>/dev/null)" = pipesrc ]
}

start_pulseaudio() { # DIR PIDFILE
  local dir=$1 pidfile=$2
  cat >"$dir/test.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/runtime/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=testsink format=float32le rate=48000 channels=2
load-module module-pipe-source source_name=pipesrc file=$dir/pipesrc.fifo format=float32le rate=48000 channels=1
set-default-sink testsink
set-default-source pipesrc
EOF
  (in_server_env "$dir" setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=stderr -F "$dir/test.pa" </dev/null >"$dir/pulseaudio.log" 2>&1) &
  record_pid "$pidfile" $! pulseaudio
  wait_until 10 default_sink_is_testsink "$dir" || { cat "$dir/pulseaudio.log" >&2; die "pulseaudio did not start"; }
}

start_pipewire() { # DIR PIDFILE
  local dir=$1 pidfile=$2 conf=$dir/config
  mkdir -p "$conf/pipewire/pipewire.conf.d" "$conf/pipewire/pipewire-pulse.conf.d" \
    "$conf/wireplumber/main.lua.d" "$conf/wireplumber/bluetooth.lua.d"
  cat >"$conf/pipewire/pipewire.conf.d/10-headless.conf" <<EOF
context.properties = { support.dbus = false }
EOF
  cat >"$conf/pipewire/pipewire-pulse.conf.d/10-headless.conf" <<EOF
context.properties = { support.dbus = false }
pulse.cmd = [
  { cmd = "load-module" args = "module-null-sink sink_name=testsink rate=48000 channels=2 format=float32le" flags = [ ] }
  { cmd = "load-module" args = "module-pipe-source source_name=pipesrc file=$dir/pipesrc.fifo format=float32le rate=48000 channels=1" flags = [ ] }
]
EOF
  cat >"$conf/wireplumber/main.lua.d/51-headless.lua" <<EOF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
stream_defaults.enabled = false
EOF
  cat >"$conf/wireplumber/bluetooth.lua.d/51-headless.lua" <<EOF
bluez_monitor.enabled = false
EOF
  (in_server_env "$dir" setsid pipewire </dev/null >"$dir/pipewire.log" 2>&1) &
  record_pid "$pidfile" $! pipewire
  wait_until 10 test -S "$dir/runtime/pipewire-0" || { cat "$dir/pipewire.log" >&2; die "pipewire did not start"; }
  (in_server_env "$dir" setsid wireplumber </dev/null >"$dir/wireplumber.log" 2>&1) &
  record_pid "$pidfile" $! wireplumber
  (in_server_env "$dir" setsid pipewire-pulse </dev/null >"$dir/pipewire-pulse.log" 2>&1) &
  record_pid "$pidfile" $! pipewire-pulse
  wait_until 15 default_sink_is_testsink "$dir" || {
    cat "$dir/pipewire-pulse.log" "$dir/wireplumber.log" >&2
    die "pipewire-pulse did not start"
  }
  wait_until 10 pactl_at "$dir" set-default-source pipesrc || die "pipesrc did not appear"
  wait_until 10 default_source_is_pipesrc "$dir" || die "pipesrc did not become the default source"
}

cmd_start() { # KIND DIR PIDFILE
  [ $# -eq 3 ] || die "usage: audio-server.sh start pulseaudio|pipewire DIR PIDFILE"
  local kind=$1 dir pidfile=$3
  mkdir -p "$2"
  dir=$(cd "$2" && pwd)
  mkdir -p "$dir/home" "$dir/config" "$dir/state" "$dir/data" "$dir/cache"
  mkdir -p -m 700 "$dir/runtime" "$dir/runtime/pulse"
  : >"$pidfile"
  echo "dir $dir" >>"$pidfile"
  case $kind in
  pulseaudio) start_pulseaudio "$dir" "$pidfile" ;;
  pipewire) start_pipewire "$dir" "$pidfile" ;;
  *) die "unknown server kind '$kind' (pulseaudio or pipewire)" ;;
  esac
  wait_until 10 test -p "$dir/pipesrc.fifo" || die "the pipe source has no FIFO"
  # A low-latency reader on the sink's monitor keeps the idle null sink rendering in small
  # blocks; without it a new recording of the monitor waits up to 2 s for its first data.
  (exec env -u PULSE_COOKIE PULSE_SERVER="unix:$dir/runtime/pulse/native" setsid parec \
    --device=testsink.monitor --latency-msec=10 </dev/null >/dev/null 2>"$dir/parec.log") &
  record_pid "$pidfile" $! parec
  log "$kind is ready in $dir"
  cat <<EOF
export PULSE_SERVER=unix:$dir/runtime/pulse/native
export TONVISTA_AUDIO_SERVER_KIND=$kind
export TONVISTA_AUDIO_SERVER_SCRIPT=$script
export TONVISTA_TEST_SINK=testsink
export TONVISTA_TEST_PIPE_SOURCE=pipesrc
export TONVISTA_TEST_PIPE_FIFO=$dir/pipesrc.fifo
EOF
}

cmd_stop() { # PIDFILE
  [ $# -eq 1 ] || die "usage: audio-server.sh stop PIDFILE"
  local pidfile=$1 dir="" pids=() key value name
  [ -f "$pidfile" ] || return 0
  while read -r key value name; do
    case $key in
    dir) dir=$value ;;
    pid)
      # Only a process that still runs the program we started (PIDs are reused).
      if [ -r "/proc/$value/comm" ] && [ "$(cat "/proc/$value/comm")" = "${name:0:15}" ]; then
        pids+=("$value")
      fi
      ;;
    esac
  done <"$pidfile"
  # Reverse order: the reader and the pulse front end go before the core server.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 60); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -f "$pidfile"
  if [ -n "$dir" ] && [ -d "$dir" ]; then
    rm -rf "$dir"
  fi
}

case ${1:-} in
start) shift; cmd_start "$@" ;;
stop) shift; cmd_stop "$@" ;;
*) die "usage: audio-server.sh start KIND DIR PIDFILE | stop PIDFILE" ;;
esac
