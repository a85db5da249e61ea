#!/usr/bin/env bash
# The layering rule: the view folders of app/ (widgets, shell, panels, history, profiles,
# preferences, help) reach the engine through its hub, its settings records and its live
# data. They never include the measuring pipeline (engine/pipeline/), the device layer
# (engine/devices/), the settings store (engine/settings/Persistence.h, PersistenceCoding.h,
# StoredCoding.h), the tests' look into the measurement (engine/MeasurementProbe.h) or the
# library's audio input (sonacore/AudioIO/).
#
# Further rules are named checks of their own, each with its own planted breach, below the
# first one.
#
#   check-layering.sh [ROOT]     checks ROOT (default: the repository); exit 1 on a breach
#   check-layering.sh --self-test  plants a breach in a scratch tree and expects exit 1
set -euo pipefail

forbidden='#[[:space:]]*include[[:space:]]*[<"](engine/pipeline/|engine/devices/|engine/settings/Persistence(Coding)?\.h|engine/settings/StoredCoding\.h|engine/MeasurementProbe\.h|sonacore/AudioIO/)'
view_folders=(widgets shell panels history profiles preferences help)

check() {
  local root=$1 found=0 folder
  for folder in "${view_folders[@]}"; do
    [ -d "$root/app/$folder" ] || continue
    if grep -rEn --include='*.h' --include='*.cpp' "$forbidden" "$root/app/$folder"; then
      found=1
    fi
  done
  if [ "$found" -ne 0 ]; then
    echo "Layering: the includes above reach the engine's internals from a view folder." >&2
    return 1
  fi
  return 0
}

# ---- Engine parts off the hub: no part of the engine (app/engine/**) includes the hub's
# header, engine/MeterEngine.h; the hub wires its parts and hands each what it uses. Only the
# hub's own files (app/engine/MeterEngine*.cpp) include it.
check_engine_parts_off_hub() {
  local root=$1 found=0 file
  [ -d "$root/app/engine" ] || return 0
  while IFS= read -r file; do
    case ${file#"$root/app/engine/"} in
      MeterEngine*.cpp) continue ;;
    esac
    if grep -En '#[[:space:]]*include[[:space:]]*[<"]engine/MeterEngine\.h[">]' "$file" | sed "s|^|$file:|"; then
      found=1
    fi
  done < <(find "$root/app/engine" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  if [ "$found" -ne 0 ]; then
    echo "Layering: the includes above reach the engine's hub from one of its parts." >&2
    return 1
  fi
  return 0
}

self_test_engine_parts_off_hub() {
  local scratch
  scratch=$(mktemp -d)
  mkdir -p "$scratch/app/engine/profiles"
  printf '#include "engine/MeterEngine.h"\n' >"$scratch/app/engine/MeterEngineObservers.cpp"
  printf '#include "engine/ChannelRegistry.h"\n' >"$scratch/app/engine/Measurement.cpp"
  if ! check_engine_parts_off_hub "$scratch" >/dev/null 2>&1; then
    rm -rf "$scratch"
    echo "self-test: engine parts off the hub: a clean tree was refused" >&2
    exit 1
  fi
  printf '#include "engine/MeterEngine.h"\n' >"$scratch/app/engine/profiles/ProfileStore.cpp"
  if check_engine_parts_off_hub "$scratch" >/dev/null 2>&1; then
    rm -rf "$scratch"
    echo "self-test: engine parts off the hub: a planted include of engine/MeterEngine.h passed" >&2
    exit 1
  fi
  rm -rf "$scratch"
  echo "self-test: engine parts off the hub: the planted include was refused"
}

if [ "${1:-}" = "--self-test" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/app/panels"
  printf '#include "engine/live/LiveMeterData.h"\n' >"$scratch/app/panels/Clean.cpp"
  check "$scratch" >/dev/null || { echo "self-test: a clean tree was refused" >&2; exit 1; }
  printf '#include "engine/pipeline/ChannelProcessor.h"\n' >"$scratch/app/panels/Planted.cpp"
  if check "$scratch" 2>/dev/null >/dev/null; then
    echo "self-test: a planted include of engine/pipeline/ passed" >&2
    exit 1
  fi
  echo "self-test: the planted include was refused"
  self_test_engine_parts_off_hub
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
status=0
check "$root" || status=1
check_engine_parts_off_hub "$root" || status=1
exit "$status"
