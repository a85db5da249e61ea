#!/usr/bin/env bash
# Include weight of headers: the preprocessed lines each header adds over a baseline
# translation unit of <QObject>, <vector>, <optional> and <string>.
#   Usage: tools/include-weight.sh BUILD_DIR HEADER...   (HEADER as included, e.g. engine/MeterEngine.h)
# Uses the engine library's compile flags from BUILD_DIR/compile_commands.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
flags=$(python3 - "$build/compile_commands.json" <<'PY'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    # an engine file, or a unity batch of them
    if "/app/engine/" in entry["file"] or "/tonvista_engine.dir/" in entry["file"]:
        args = shlex.split(entry["command"])
        keep = [a for a in args if a.startswith(("-I", "-isystem", "-D", "-std=", "-f"))]
        # -isystem takes its path as the next argument
        out, it = [], iter(range(len(args)))
        for i in it:
            a = args[i]
            if a == "-isystem":
                out += [a, args[i + 1]]; next(it, None)
            elif a.startswith(("-I", "-D", "-std=")):
                out.append(a)
        print(" ".join(shlex.quote(a) for a in out))
        break
PY
)
count() { # $1: the text of a translation unit
  printf '%s\n' "$1" | eval "c++ -x c++ -E $flags -" | wc -l
}
base=$(count $'#include <QObject>\n#include <vector>\n#include <optional>\n#include <string>')
printf '%-45s %9s\n' "baseline (<QObject> <vector> <optional> <string>)" "$base"
for header in "$@"; do
  lines=$(count $'#include <QObject>\n#include <vector>\n#include <optional>\n#include <string>\n'"#include \"$header\"")
  printf '%-45s %+9d\n' "$header" $((lines - base))
done
