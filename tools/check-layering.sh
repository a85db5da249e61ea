#!/usr/bin/env bash
# The layering rule: the view folders of app/ (view_folders below) reach the engine through
# its hub, its settings records and its live data. They never include the measuring pipeline (engine/pipeline/), the device layer
# (engine/devices/), the settings store (engine/settings/Persistence.h, PersistenceCoding.h,
# StoredCoding.h), the tests' look into the measurement (engine/MeasurementProbe.h) or the
# library's audio input (sonacore/AudioIO/).
#
#
# Further rules, each a named check below with its own planted breach:
#   windows-from-below  the view folders under the windows (below_windows below) never
#                       include the windows' folder (windows/): a window is handed what it
#                       needs (its slice of AppContext).
#   no-function-hooks   no process-wide function hooks in app/: no static std::function
#                       (nor of an alias of one) and no setter of one at namespace scope or
#                       as a static member; the application's opener is an object made in
#                       main() and handed to the windows.
#   engine-parts-off-hub no part of the engine (app/engine/**) includes the hub's header,
#                       engine/MeterEngine.h, except the hub's own MeterEngine*.cpp: the hub
#                       wires its parts and hands each what it uses.
#   views-read-only-holders the view folders never include the channels' holder
#                       (engine/live/MeterChannel.h) nor the tests' look at it
#                       (engine/ChannelHoldersProbe.h), and never call meterChannel(: they
#                       read a channel through liveData and levelHistory and write through the
#                       engine's named operations.
#   view-folder-order   the view folders include only from themselves and the folders below
#                       them: kit < bindings < modules < preferences, help < windows; a
#                       module includes no other module (the modules' root, ModulePanel.h,
#                       is shared).
#   engine-part-chain   the engine's parts form one chain (part_chain below, lowest first:
#                       settings, gains, the channels' holders, their displays, the channel
#                       registry, the measurement): a part's own files never include the header
#                       of a part after it, so each constructor can take only the parts below.
#
# Every include rule checks the includes a file makes itself ("direct"); a header it reaches
# through another header is not followed.
#
#   check-layering.sh [ROOT]     checks ROOT (default: the repository); exit 1 on a breach
#   check-layering.sh --self-test  plants a breach of each rule in a scratch tree and
#                                  expects each to be refused
set -euo pipefail

forbidden='#[[:space:]]*include[[:space:]]*[<"](engine/pipeline/|engine/devices/|engine/settings/Persistence(Coding)?\.h|engine/settings/StoredCoding\.h|engine/MeasurementProbe\.h|sonacore/AudioIO/)'
view_folders=(kit windows bindings modules preferences help)

# Prints the lines of C++ files in ROOT/app/FOLDER... that match PATTERN; exit 1 when any
# does, with MESSAGE on stderr.
refuse_includes() {
  local root=$1 pattern=$2 message=$3 found=0 folder
  shift 3
  for folder in "$@"; do
    [ -d "$root/app/$folder" ] || continue
    if grep -rEn --include='*.h' --include='*.cpp' "$pattern" "$root/app/$folder"; then
      found=1
    fi
  done
  if [ "$found" -ne 0 ]; then
    echo "$message" >&2
    return 1
  fi
  return 0
}

check() {
  refuse_includes "$1" "$forbidden" "Layering: the includes above reach the engine's internals from a view folder." \
    "${view_folders[@]}"
}

# ---- windows-from-below

below_windows=(preferences bindings modules kit help)
shell_include='#[[:space:]]*include[[:space:]]*[<"]windows/'

check_windows_from_below() {
  refuse_includes "$1" "$shell_include" \
    "Layering (windows-from-below): the includes above reach the windows' folder (windows/) from a view folder under it." \
    "${below_windows[@]}"
}

# ---- no-function-hooks

check_no_function_hooks() {
  local root=$1 aliases types
  [ -d "$root/app" ] || return 0
  # The names given to std::function types (using Name = std::function<...>).
  aliases=$(grep -rhoE --include='*.h' --include='*.cpp' 'using[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*=[[:space:]]*std::function<' "$root/app" |
    sed -E 's/using[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/\1/' | sort -u | paste -sd'|' -)
  types='std::function<'
  [ -n "$aliases" ] && types="(std::function<|($aliases)\\b)"
  local name='[A-Za-z_][A-Za-z0-9_]*' sp='[[:space:]]'
  # A static std::function (a variable or a static member), a static setter taking one, a
  # setter taking one declared at namespace scope (unqualified, at the start of a line), or a
  # variable of one declared at namespace scope.
  local pattern="(^|[^A-Za-z0-9_])static$sp+(inline$sp+)?(const$sp+)?$types"
  pattern+="|(^|[^A-Za-z0-9_])static$sp+void$sp+set$name?$sp*\\($sp*(const$sp+)?$types"
  pattern+="|^(inline$sp+)?void$sp+set$name?$sp*\\($sp*(const$sp+)?$types"
  pattern+="|^(inline$sp+)?(const$sp+)?std::function<.*>$sp*$name$sp*(;|=|\\{)"
  [ -n "$aliases" ] && pattern+="|^(inline$sp+)?(const$sp+)?($aliases)$sp+$name$sp*(;|=|\\{)"
  if grep -rEn --include='*.h' --include='*.cpp' "$pattern" "$root/app"; then
    echo "Layering (no-function-hooks): the lines above keep a process-wide function hook; hand an object to those who call it." >&2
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

# ---- views-read-only-holders

holder_access='#[[:space:]]*include[[:space:]]*[<"]engine/(live/MeterChannel|ChannelHoldersProbe)\.h[">]|(^|[^A-Za-z0-9_])meterChannel[[:space:]]*\('

check_views_read_only_holders() {
  refuse_includes "$1" "$holder_access" \
    "Layering (views-read-only-holders): the lines above reach a channel's writable holder from a view folder; read through liveData or levelHistory." \
    "${view_folders[@]}"
}

# ---- view-folder-order

# Prints the includes of ROOT/app/FOLDER's C++ files that name a folder of FORBIDDEN (an
# alternation of folder paths); exit 1 when any does.
refuse_folders() {
  local root=$1 folder=$2 forbidden=$3
  refuse_includes "$root" "#[[:space:]]*include[[:space:]]*[<\"]($forbidden)/" \
    "Layering (view-folder-order): the includes above reach from $folder/ into a folder above it or into another module." \
    "$folder"
}

check_view_folder_order() {
  local root=$1 status=0 module others
  refuse_folders "$root" kit 'bindings|modules|preferences|help|windows' || status=1
  refuse_folders "$root" bindings 'modules|preferences|help|windows' || status=1
  for module in splmeter rta spectrogram levelhistory; do
    others=$(printf '%s\n' splmeter rta spectrogram levelhistory | grep -vx "$module" | sed 's|^|modules/|' | paste -sd'|' -)
    refuse_folders "$root" "modules/$module" "$others|preferences|help|windows" || status=1
  done
  refuse_folders "$root" preferences 'help' || status=1
  refuse_folders "$root" help 'preferences' || status=1
  return "$status"
}

checks=(check check_windows_from_below check_no_function_hooks check_engine_parts_off_hub)
checks+=(check_views_read_only_holders)
checks+=(check_view_folder_order)

# ---- engine-part-chain

part_chain=(settings/EngineSettings InputGainTracker ChannelHolders ChannelDisplays ChannelRegistry Measurement)

check_engine_part_chain() {
  local root=$1 found=0 i j part file above
  for ((i = 0; i < ${#part_chain[@]}; i++)); do
    part=${part_chain[i]}
    above=""
    for ((j = i + 1; j < ${#part_chain[@]}; j++)); do
      above+="${above:+|}${part_chain[j]}"
    done
    [ -n "$above" ] || continue
    # The part's header and sources (Measurement.cpp and MeasurementTick.cpp alike).
    for file in "$root/app/engine/$part.h" "$root/app/engine/$part.cpp" "$root/app/engine/$part"[A-Z]*.cpp; do
      [ -f "$file" ] || continue
      if grep -En "#[[:space:]]*include[[:space:]]*[<\"]engine/($above)\.h[\">]" "$file" | sed "s|^|$file:|"; then
        found=1
      fi
    done
  done
  if [ "$found" -ne 0 ]; then
    echo "Layering (engine-part-chain): the includes above reach a part higher in the engine's chain; hand the lower part what it needs instead." >&2
    return 1
  fi
  return 0
}

checks+=(check_engine_part_chain)

# Plants `line` in `file` of a scratch tree (a clean line beside it) and expects `checker` to
# accept the clean tree and refuse the planted one.
self_test_case() {
  local name=$1 checker=$2 file=$3 clean=$4 planted=$5 scratch
  scratch=$(mktemp -d)
  mkdir -p "$scratch/$(dirname "$file")"
  printf '%s\n' "$clean" >"$scratch/$file"
  if ! "$checker" "$scratch" >/dev/null 2>&1; then
    echo "self-test $name: a clean tree was refused" >&2
    rm -rf "$scratch"
    return 1
  fi
  printf '%s\n' "$planted" >>"$scratch/$file"
  if "$checker" "$scratch" >/dev/null 2>&1; then
    echo "self-test $name: the planted breach passed" >&2
    rm -rf "$scratch"
    return 1
  fi
  rm -rf "$scratch"
  echo "self-test $name: the planted breach was refused"
}

if [ "${1:-}" = "--self-test" ]; then
  failed=0
  # `--self-test views-read-only-holders` plants only that rule's breaches.
  self_test_views_read_only_holders() {
    local clean=$'#include "engine/live/LevelHistorySource.h"\nconst auto history = engine.holders().levelHistory(id);'
    self_test_case views-read-only-holders/include check_views_read_only_holders app/modules/levelhistory/Planted.cpp \
      "$clean" '#include "engine/live/MeterChannel.h"' || return 1
    self_test_case views-read-only-holders/probe check_views_read_only_holders app/kit/Planted.h \
      "$clean" '#include "engine/ChannelHoldersProbe.h"' || return 1
    self_test_case views-read-only-holders/call check_views_read_only_holders app/bindings/Planted.cpp \
      "$clean" '    const auto& live = engine.holders().meterChannel(id)->live();' || return 1
  }
  if [ "${2:-}" = views-read-only-holders ]; then
    self_test_views_read_only_holders
    exit $?
  fi
  self_test_case engine-internals check app/bindings/Planted.cpp \
    '#include "engine/live/LiveMeterData.h"' '#include "engine/pipeline/ChannelProcessor.h"' || failed=1
  self_test_case windows-from-below check_windows_from_below app/preferences/Planted.h \
    '#include "kit/OpenWindowAction.h"' '#include "windows/AppWindows.h"' || failed=1
  hooks_clean=$'using OpenWindowAction = std::function<QWidget*(const QString&)>;\nclass Toolbar {\n    void setOpenWindowAction(OpenWindowAction action);\n    std::function<void()> openSettings_;\n};'
  self_test_case no-function-hooks/static check_no_function_hooks app/windows/Planted.cpp \
    "$hooks_clean" $'std::function<void()>& opener()\n{\n    static std::function<void()> hook;\n    return hook;\n}' || failed=1
  self_test_case no-function-hooks/static-alias check_no_function_hooks app/windows/Planted.cpp \
    "$hooks_clean" '    static OpenWindowAction stored;' || failed=1
  self_test_case no-function-hooks/setter check_no_function_hooks app/windows/Planted.h \
    "$hooks_clean" 'void setSettingsWindowOpener(std::function<void()> opener);' || failed=1
  self_test_case no-function-hooks/static-setter check_no_function_hooks app/windows/Planted.h \
    "$hooks_clean" '    static void setMenuBarFiller(std::function<void(QMenuBar& bar)> filler);' || failed=1
  self_test_case no-function-hooks/global check_no_function_hooks app/windows/Planted.cpp \
    "$hooks_clean" 'inline std::function<void()> exportAction;' || failed=1
  self_test_case engine-parts-off-hub check_engine_parts_off_hub app/engine/profiles/ProfileStore.cpp \
    '#include "engine/ChannelRegistry.h"' '#include "engine/MeterEngine.h"' || failed=1
  # The hub's own files include their header.
  hub=$(mktemp -d)
  mkdir -p "$hub/app/engine"
  printf '#include "engine/MeterEngine.h"\n' >"$hub/app/engine/MeterEngineObservers.cpp"
  if check_engine_parts_off_hub "$hub" >/dev/null 2>&1; then
    echo "self-test engine-parts-off-hub/hub: the hub's own file may include its header"
  else
    echo "self-test engine-parts-off-hub/hub: the hub's own file was refused" >&2
    failed=1
  fi
  rm -rf "$hub"
  self_test_views_read_only_holders || failed=1
  order_clean=$'#include "kit/Theme.h"\n#include "bindings/ReadoutParts.h"\n#include "modules/ModulePanel.h"'
  self_test_case view-folder-order/kit check_view_folder_order app/kit/Planted.cpp \
    '#include "kit/Theme.h"' '#include "bindings/DisplayBinding.h"' || failed=1
  self_test_case view-folder-order/bindings check_view_folder_order app/bindings/Planted.h \
    '#include "kit/Theme.h"' '#include "modules/rta/RTAPanelView.h"' || failed=1
  self_test_case view-folder-order/module check_view_folder_order app/modules/levelhistory/Planted.cpp \
    "$order_clean" '#include "modules/splmeter/SPLReadoutView.h"' || failed=1
  self_test_case view-folder-order/module-up check_view_folder_order app/modules/rta/Planted.cpp \
    "$order_clean" '#include "help/HelpWindowView.h"' || failed=1
  self_test_case view-folder-order/preferences check_view_folder_order app/preferences/audio/Planted.cpp \
    '#include "modules/rta/TargetCurve.h"' '#include "help/HelpCommands.h"' || failed=1
  self_test_case engine-part-chain check_engine_part_chain app/engine/ChannelDisplays.cpp \
    '#include "engine/ChannelHolders.h"' '#include "engine/ChannelRegistry.h"' || failed=1
  exit "$failed"
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
status=0
for c in "${checks[@]}"; do
  "$c" "$root" || status=1
done
exit "$status"
