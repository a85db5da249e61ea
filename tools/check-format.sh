#!/usr/bin/env bash
# The C++ format: every tracked .cpp and .h file of the project is as clang-format 14 writes
# it with the repository's .clang-format. Build folders and other untracked files are not
# looked at (outside a git checkout: the .cpp and .h files of the source folders).
#
#   check-format.sh [ROOT]        checks ROOT (default: the repository); exit 1 on a file that
#                                 differs, printing the command that formats it
#   check-format.sh --self-test   plants a misformatted line in a scratch tree and expects exit 1
set -euo pipefail

source_folders=(app sonacore bench fuzz)

# clang-format 14: another version writes some constructs differently.
formatter() {
  local candidate version
  for candidate in clang-format-14 clang-format; do
    command -v "$candidate" >/dev/null || continue
    version=$("$candidate" --version | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p')
    if [ "$version" = 14 ]; then
      echo "$candidate"
      return 0
    fi
  done
  echo "Format: clang-format 14 is missing (bash tools/install-deps.sh installs it)." >&2
  return 1
}

# The files to check, relative to ROOT, one a line.
sources() { # ROOT
  local root=$1
  if git -C "$root" rev-parse --show-toplevel >/dev/null 2>&1 \
    && [ "$(git -C "$root" rev-parse --show-toplevel)" = "$(cd "$root" && pwd -P)" ]; then
    git -C "$root" ls-files -- '*.cpp' '*.h'
  else
    (cd "$root" && find "${source_folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null || true)
  fi
}

check() { # ROOT
  local root=$1 tool files differing
  tool=$(formatter) || return 1
  mapfile -t files < <(sources "$root")
  [ ${#files[@]} -gt 0 ] || return 0
  # One clang-format run over all files; each differing line is one "file:line:col: error:".
  differing=$(cd "$root" && printf '%s\0' "${files[@]}" \
    | xargs -0 "$tool" --dry-run --Werror 2>&1 >/dev/null \
    | sed -n 's/^\(.*\.\(cpp\|h\)\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u) || true
  if [ -n "$differing" ]; then
    echo "Format: these files differ from .clang-format:" >&2
    printf '  %s\n' $differing >&2
    echo "Format them with:" >&2
    echo "  (cd $root && $tool -i $(echo $differing))" >&2
    return 1
  fi
  return 0
}

if [ "${1:-}" = "--self-test" ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cp "$here/.clang-format" "$scratch/"
  mkdir -p "$scratch/app/engine" "$scratch/build/app"
  printf 'namespace tonvista {\n\nint twice(int x)\n{\n    return 2 * x;\n}\n\n} // namespace tonvista\n' \
    >"$scratch/app/engine/Clean.cpp"
  # An untracked build folder's generated file is not the project's.
  printf 'int   generated ( ) ;\n' >"$scratch/build/app/moc_Generated.cpp"
  if command -v git >/dev/null; then
    git -C "$scratch" init -q
    git -C "$scratch" add .clang-format app
  fi
  check "$scratch" >/dev/null 2>&1 || { echo "self-test: a clean tree was refused" >&2; exit 1; }
  # The clean file's function once more, one line of it misformatted.
  printf 'namespace tonvista {\n\nint thrice(int x)\n{\n    return 3*x;\n}\n\n} // namespace tonvista\n' \
    >"$scratch/app/engine/Planted.h"
  if command -v git >/dev/null; then
    git -C "$scratch" add app/engine/Planted.h
  fi
  if output=$(check "$scratch" 2>&1); then
    echo "self-test: a planted misformatted line passed" >&2
    exit 1
  fi
  if ! grep -q -- "-i app/engine/Planted.h" <<<"$output" || grep -q "Clean.cpp" <<<"$output"; then
    echo "self-test: the message does not name the planted file alone:" >&2
    echo "$output" >&2
    exit 1
  fi
  echo "self-test: the planted line was refused with:"
  echo "$output"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
check "$root"
