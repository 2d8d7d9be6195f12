#!/usr/bin/env bash
# Compiles every Windows source of the project with mingw-w64: the Qt-dependent *_win.cpp files
# for syntax against the Qt headers of this machine, the Qt-free Win32 files in full. Also checks
# that every Windows file the CMake files name exists.
# Usage: syntax_check.sh <source folder> <Qt headers folder> <libarchive headers folder>
set -uo pipefail
src=$1
qt=$2
archive_headers=$3
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || { echo "$cxx not found: install g++-mingw-w64-x86-64-posix (scripts/setup)"; exit 1; }

failed=0

# Windows files named in the CMake files: *_win.cpp, *.rc and the win32/ folder.
while IFS= read -r cmakelists; do
    dir=$(dirname "$cmakelists")
    for name in $(grep -oE '[A-Za-z0-9_./]+(_win\.cpp|\.rc)|win32/[A-Za-z0-9_]+\.(cpp|h)' "$cmakelists" | sort -u); do
        if [ ! -f "$dir/$name" ]; then
            echo "FAIL ${cmakelists#"$src"/} names $name, which does not exist"
            failed=1
        fi
    done
done < <(find "$src/src" "$src/tests" -name CMakeLists.txt)

# libarchive's own headers only, not the rest of /usr/include.
archive_only=$(mktemp -d)
trap 'rm -rf "$archive_only"' EXIT
ln -s "$archive_headers/archive.h" "$archive_headers/archive_entry.h" "$archive_only/"

qt_flags=(-isystem "$qt")
for module in QtCore QtGui QtWidgets QtNetwork QtPrintSupport; do
    qt_flags+=(-isystem "$qt/$module")
done
common=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -DQT_NO_KEYWORDS -I"$src/src"
    -I"$src/src/layers/os/library_export_win" -isystem "$archive_only")

count=0
while IFS= read -r file; do
    count=$((count + 1))
    if ! output=$("$cxx" "${common[@]}" -I"$(dirname "$file")" "${qt_flags[@]}" "$file" 2>&1); then
        echo "FAIL ${file#"$src"/}"
        echo "$output" | head -40
        failed=1
    fi
done < <(find "$src/src" \( -name '*_win.cpp' -o -path '*/win32/*.cpp' \) | sort)

[ "$count" -gt 0 ] || { echo "FAIL no Windows sources found"; exit 1; }
[ "$failed" -eq 0 ] && echo "$count Windows sources compile with mingw-w64"
exit "$failed"
