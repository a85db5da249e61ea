#!/usr/bin/env bash
# Installs what is missing, builds Tonvista and runs every test:
#   1. unit tests (build/)
#   2. audio tests against a private PulseAudio server and a private PipeWire server
#   3. every test again under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   4. threaded and audio tests under ThreadSanitizer (build-tsan/)
#   5. the libFuzzer targets for a bounded time (build-fuzz/)
# Each sanitizer and fuzzing build builds only what its stage runs; the audio tests of build/
# and build-asan/, and the tests of build-tsan/, run alongside the next build. Every build here
# treats warnings as errors (TONVISTA_WERROR=ON; a later tools/run.sh keeps the setting).
# Environment: FUZZ_SECONDS (total fuzzing time, default 30), TONVISTA_QUICK=1 (stages 1-2 only).
# Temporary files of the tests go to a scratch folder that is removed at the end, also when
# a stage fails; the last line names the stage that failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stage_names=()
stage_starts=()
stage_cpu=()
# Sets cpu to the CPU time (user + system, in seconds) of the command's finished child
# processes: on a loaded machine a stage's wall time stretches, its CPU time hardly. (times
# writes to a file: in a pipe or $(...) it would count a subshell's children instead.)
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
read_cpu() {
  times >"$times_file"
  cpu=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%d", n }' "$times_file")
}
# Prints the stage and the time since the command started, and notes when the stage began.
announce() {
  printf '== %s (%dm%02ds)\n' "$stage" $((SECONDS / 60)) $((SECONDS % 60))
  stage_names+=("$stage")
  stage_starts+=("$SECONDS")
  read_cpu
  stage_cpu+=("$cpu")
}
# Stages run alongside the next one (see start_alongside): name and wall time.
alongside_names=()
alongside_walls=()
# Prints each stage's time and CPU time, then the whole command's. A stage run alongside
# another shows its wall time only: its CPU time counts in the stage it ran beside.
stage_times() {
  local i end cpu now_cpu used
  read_cpu
  now_cpu=$cpu
  printf 'Stage times (wall, CPU):\n'
  for i in "${!stage_names[@]}"; do
    end=${stage_starts[$((i + 1))]:-$SECONDS}
    used=$((${stage_cpu[$((i + 1))]:-$now_cpu} - stage_cpu[i]))
    printf '  %-62s %3dm%02ds %4dm%02ds\n' "${stage_names[$i]}" $(((end - stage_starts[i]) / 60)) \
      $(((end - stage_starts[i]) % 60)) $((used / 60)) $((used % 60))
  done
  for i in "${!alongside_names[@]}"; do
    printf '  %-62s %3dm%02ds\n' "${alongside_names[$i]} (alongside)" $((alongside_walls[i] / 60)) \
      $((alongside_walls[i] % 60))
  done
  printf '  %-62s %3dm%02ds %4dm%02ds\n' "whole command" $((SECONDS / 60)) $((SECONDS % 60)) $((now_cpu / 60)) $((now_cpu % 60))
}

stage="set-up"
announce
bash tools/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export TZ=UTC
# Under /tmp whatever TMPDIR says: the private servers' socket paths must stay short.
scratch=$(mktemp -d /tmp/tonvista-test.XXXXXX)
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export TMPDIR="$scratch/tmp"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$TMPDIR"
alongside_pid=""
cleanup() {
  local status=$?
  if [ -n "$alongside_pid" ]; then
    kill "$alongside_pid" 2>/dev/null || true
    wait "$alongside_pid" 2>/dev/null || true
  fi
  if [ -f tools/audio-server.sh ]; then
    for server_pid_file in "$scratch"/*.server; do
      [ -f "$server_pid_file" ] && { bash tools/audio-server.sh stop "$server_pid_file" || true; }
    done
  fi
  rm -rf "$scratch"
  if [ "$status" -ne 0 ]; then
    stage_times
    echo "Test stage failed: $stage (exit $status)."
  fi
  rm -f "$times_file"
}
trap cleanup EXIT

jobs=$(nproc 2>/dev/null || echo 2)
ctest_args=(--output-on-failure --timeout 600 -j "$jobs")

has_tests() { # DIR LABEL
  [ -n "$(ctest --test-dir "$1" -N -L "$2" 2>/dev/null | grep -E '^ *Test +#')" ]
}

# Runs the tests labelled "audio" in DIR against a private server of each KIND given.
# Without ANNOUNCE=0 each server's run is a stage of its own.
server_works() { # whether the private server (PULSE_SERVER) still loads and unloads a module
  local module
  module=$(timeout 10 pactl load-module module-null-sink sink_name=tonvista_health 2>/dev/null) || return 1
  timeout 10 pactl unload-module "$module" >/dev/null 2>&1
}
run_audio_tests() { # DIR KIND...
  local dir=$1 server_pid_file
  shift
  has_tests "$dir" audio || return 0
  for kind in "$@"; do
    stage="audio tests ($dir) on a private $kind server"
    if [ "${ANNOUNCE:-1}" = 1 ]; then announce; else printf -- '-- %s\n' "$stage"; fi
    server_pid_file="$scratch/$kind-$(basename "$dir").server"
    eval "$(bash tools/audio-server.sh start "$kind" "$scratch/$kind-$(basename "$dir")" "$server_pid_file")"
    # Audio tests share one server: run them one at a time.
    if ! ctest --test-dir "$dir" -L audio --output-on-failure --timeout 600; then
      # A server that broke down under a test (it no longer loads a module) fails every later
      # test: that is the server's fault, not the program's. Started again, it runs the tests
      # that failed once more; a server that still works fails the stage as it is.
      if server_works; then
        bash tools/audio-server.sh stop "$server_pid_file"
        return 1
      fi
      printf -- '-- the %s server stopped loading modules: started again for the tests that failed\n' "$kind"
      bash tools/audio-server.sh stop "$server_pid_file" || true
      eval "$(bash tools/audio-server.sh start "$kind" "$scratch/$kind-$(basename "$dir")" "$server_pid_file")"
      if ! ctest --test-dir "$dir" -L audio --output-on-failure --timeout 600 --rerun-failed; then
        bash tools/audio-server.sh stop "$server_pid_file"
        return 1
      fi
    fi
    bash tools/audio-server.sh stop "$server_pid_file"
    rm -f "$server_pid_file"
    unset PULSE_SERVER
  done
}

# The audio tests wait on real time and take little CPU, while a build takes all of it: they
# run alongside the next build, which runs at the idle priority (SCHED_IDLE: it takes only
# the CPU the tests leave) so that the tests' capture and players keep pace. Their output goes to a log shown once they are waited for
# (finish_alongside, which fails as the stage that failed).
start_alongside() { # NAME COMMAND...
  alongside_stage=$1
  shift
  printf '== %s, alongside the next stage (%dm%02ds)\n' "$alongside_stage" $((SECONDS / 60)) $((SECONDS % 60))
  alongside_log="$scratch/alongside.log"
  alongside_end="$scratch/alongside.end"
  rm -f "$alongside_end"
  alongside_start=$SECONDS
  (
    ANNOUNCE=0 "$@"
    echo "$SECONDS" >"$alongside_end"
  ) >"$alongside_log" 2>&1 &
  alongside_pid=$!
}
finish_alongside() {
  local status=0
  wait "$alongside_pid" || status=$?
  alongside_pid=""
  cat "$alongside_log"
  local end=$SECONDS
  [ -s "$alongside_end" ] && end=$(cat "$alongside_end")
  alongside_names+=("$alongside_stage")
  alongside_walls+=($((end - alongside_start)))
  if [ "$status" -ne 0 ]; then
    stage=$alongside_stage
    exit "$status"
  fi
}

# The sanitizer and fuzzing builds carry line tables only (-g1: functions, files and lines,
# no variables), what their reports' stack traces show; full debug information would make
# their files a fifth to a third slower to compile. build/ keeps RelWithDebInfo's.
line_tables=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
line_tables_optimised=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

stage="build"
announce
bash tools/build.sh build -DTONVISTA_WERROR=ON
stage="unit tests (build)"
announce
ctest --test-dir build -LE audio "${ctest_args[@]}"

if [ "${TONVISTA_QUICK:-0}" = 1 ]; then
  run_audio_tests build pulseaudio pipewire
  stage_times
  exit 0
fi

start_alongside "audio tests (build) on private pulseaudio and pipewire servers" \
  run_audio_tests build pulseaudio pipewire
stage="AddressSanitizer + UndefinedBehaviorSanitizer build"
announce
chrt --idle 0 bash tools/build.sh build-asan --target tonvista_tests -DTONVISTA_SANITIZE=address -DTONVISTA_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DTONVISTA_BENCH=OFF \
  "${line_tables[@]}"
finish_alongside
stage="unit tests (build-asan)"
announce
asan_tests() { # COMMAND...: under the sanitizers' options
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$root/tools/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}
asan_tests ctest --test-dir build-asan -LE audio "${ctest_args[@]}"

start_alongside "audio tests (build-asan) on a private pulseaudio server" asan_tests run_audio_tests build-asan pulseaudio
stage="ThreadSanitizer build"
announce
chrt --idle 0 bash tools/build.sh build-tsan --target tonvista_threads_tests -DTONVISTA_SANITIZE=thread -DTONVISTA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVISTA_BENCH=OFF \
  "${line_tables_optimised[@]}"
finish_alongside
tsan_tests() { # the threads tests, then the audio tests, under ThreadSanitizer
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp"
  if has_tests build-tsan threads; then
    printf -- '-- threads tests (build-tsan)\n'
    ctest --test-dir build-tsan -L threads -LE audio "${ctest_args[@]}"
  fi
  run_audio_tests build-tsan pulseaudio
}
# The fuzzing build waits for nothing of the ThreadSanitizer stage: it runs beside its tests,
# which mostly wait on the audio tests' real time.
start_alongside "threads and audio tests (build-tsan)" tsan_tests
stage="fuzzing build"
announce
chrt --idle 0 bash tools/build.sh build-fuzz -DTONVISTA_FUZZ=ON -DTONVISTA_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables_optimised[@]}"
finish_alongside
stage="fuzzing"
announce
bash tools/fuzz.sh build-fuzz "${FUZZ_SECONDS:-30}"
stage_times
echo "All test stages passed in $((SECONDS / 60))m$((SECONDS % 60))s."
