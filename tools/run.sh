#!/usr/bin/env bash
# Installs what is missing, builds the application (only it and the libraries it links: the
# tests and benchmarks are tools/test.sh's) and starts it (Space starts and stops measuring).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
# A new build folder treats warnings as errors, as tools/test.sh's build of the same folder
# does: the flags are the same, so a later tools/test.sh compiles none of these files again.
# A folder configured already keeps its setting.
werror=()
[ -f build/CMakeCache.txt ] || werror=(-DTONVISTA_WERROR=ON)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! bash tools/build.sh build --target tonvista "${werror[@]}" 2>&1 | tee "$log"; then
  # A compiler that warns where the project's own did not (another version) fails on a
  # warning: the program is built again with warnings shown as warnings, as a user's build
  # of the project keeps them (tools/test.sh turns them back into errors).
  if grep -qE '\[-Werror[=,]' "$log"; then
    echo "Warnings stopped the build; building again with warnings left as warnings." >&2
    bash tools/build.sh build --target tonvista -DTONVISTA_WERROR=OFF
  else
    exit 1
  fi
fi
rm -f "$log"
if [ -x build/app/tonvista ]; then
  exec build/app/tonvista "$@"
fi
echo "The build made no application: build/app/tonvista is missing." >&2
exit 1
