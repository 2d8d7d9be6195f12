#!/usr/bin/env bash
# The arrows between the folders of src/, read off the #include lines: each folder includes only
# folders on a lower floor, and the layers, which may use one another, never in a circle.
#   floor 0  abi/                       the run-time libraries' C interfaces: include nothing
#   floor 1  layers/*                   the stand-ins for the platform
#   floor 2  runtime/*, tools/*, pavlune/printing
#   floor 3  pavlune (its start/, window/ and page/ together), update, launcher, demo
set -euo pipefail
root=${1:?source root}
cd "$root/src"

folder_of() { # a path below src/ -> its folder as the table above names it
    local path=$1
    case $path in
    abi/*) echo abi ;;
    layers/*/* | runtime/*/* | tools/*/*) echo "$path" | cut -d/ -f1-2 ;;
    pavlune/printing/*) echo pavlune/printing ;;
    *) echo "${path%%/*}" ;;
    esac
}

floor_of() {
    case $1 in
    abi) echo 0 ;;
    layers/*) echo 1 ;;
    runtime/* | tools/* | pavlune/printing) echo 2 ;;
    pavlune | update | launcher | demo) echo 3 ;;
    *) echo unknown ;;
    esac
}

failures=0
arrows=$(mktemp)
trap 'rm -f "$arrows"' EXIT
while IFS= read -r file; do
    from=$(folder_of "$file")
    from_floor=$(floor_of "$from")
    if [[ $from_floor == unknown ]]; then
        echo "$file: folder '$from' has no floor; add it to this check"
        failures=$((failures + 1))
        continue
    fi
    while IFS= read -r included; do
        [[ -e $included ]] || continue # a header of Qt or the system
        to=$(folder_of "$included")
        [[ $to == "$from" ]] && continue
        to_floor=$(floor_of "$to")
        if [[ $from_floor == 1 && $to_floor == 1 ]]; then
            echo "$from $to" >>"$arrows"
        elif [[ $to_floor == unknown || $to_floor -ge $from_floor ]]; then
            echo "$file includes $included: $from (floor $from_floor) may not reach $to (floor $to_floor)"
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

if ! sort -u "$arrows" | tsort >/dev/null 2>"$arrows.err"; then
    echo "the layers include one another in a circle:"
    cat "$arrows.err"
    failures=$((failures + 1))
fi
rm -f "$arrows.err"

if ((failures > 0)); then
    echo "$failures arrow(s) out of place"
    exit 1
fi
echo "every arrow between the folders of src/ points down"
