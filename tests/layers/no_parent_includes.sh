#!/bin/bash
# Refuses `#include "../...`: a path that climbs out of its folder reaches a
# header past the include roots, and so past the layer rules the build's roots
# enforce (README, "Which library may use which"). Every header is named from
# a root the build gives: "sound/output.h", never "../sound/output.h".
#
#   no_parent_includes.sh ROOT FOLDER...   check ROOT/FOLDER for such includes
#   no_parent_includes.sh --self-test      a file planted in a temporary tree
#                                          must be refused, by name
set -u

check() {
    local root=$1; shift
    local found
    # node_modules: the browser test's packages (npm ci in tests/web), not ours.
    found=$(cd "$root" && grep -rnE --include='*.cpp' --include='*.h' --include='*.c' --include='*.in' \
        --exclude-dir=node_modules '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' "$@")
    if [ -n "$found" ]; then
        echo "includes that climb out of their folder (name the header from its include root):"
        echo "$found"
        return 1
    fi
    return 0
}

if [ "${1:-}" = "--self-test" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/src/app/core" "$work/src/sound"
    printf '#include "sound/output.h"\n' > "$work/src/app/core/fine.cpp"
    check "$work" src || { echo "refused a file with no parent include"; exit 1; }
    printf '#include <vector>\n  #  include "../../sound/output.h"\n' > "$work/src/app/core/planted.cpp"
    if out=$(check "$work" src); then
        echo "the planted parent include was not refused"
        exit 1
    fi
    if ! grep -q 'src/app/core/planted.cpp:2:' <<<"$out"; then
        echo "the refusal does not name the planted file and line:"
        echo "$out"
        exit 1
    fi
    echo "$out"
    exit 0
fi

root=$1; shift
check "$root" "$@"
