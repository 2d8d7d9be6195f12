#!/usr/bin/env bash
# Every C++ source of the project is formatted with the project's .clang-format: names the files
# that differ and how to fix them.
set -euo pipefail
root="$1"
command -v clang-format >/dev/null || { echo "clang-format is not installed (package clang-format)"; exit 1; }
cd "$root"
mapfile -t files < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
differing=()
for file in "${files[@]}"; do
    clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || differing+=("$file")
done
if [ ${#differing[@]} -gt 0 ]; then
    printf 'not formatted with .clang-format (run: clang-format -i FILE):\n'
    printf '  %s\n' "${differing[@]}"
    exit 1
fi
printf 'all %d sources formatted\n' "${#files[@]}"
