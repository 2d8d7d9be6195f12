#!/usr/bin/env bash
# Builds the Qt-free Win32 layer, its test program and the test's helpers with mingw-w64 and runs
# the test under Wine, in a Wine prefix of its own kept in the work folder (its first start takes
# a while; later runs reuse it). Its home is in the work folder too, so the shell link lands on a
# desktop of ours.
# Usage: wine_test.sh <source folder> <work folder> <folder holding the built pavlune.ico>
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
icon_folder=$3
cxx=x86_64-w64-mingw32-g++-posix
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$windres" wine wineboot wineserver; do
    command -v "$tool" >/dev/null || { echo "$tool not found: install wine and g++-mingw-w64-x86-64-posix (scripts/setup)"; exit 1; }
done

bin="$work/bin"
rm -rf "$bin"
mkdir -p "$bin" "$work/home"
here="$src/tests/windows"
flags=(-std=c++20 -O1 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$src/src" -static)

"$cxx" "${flags[@]}" -o "$bin/win32_layer_test.exe" "$here/win32_layer_test.cpp" \
    "$src"/src/layers/os/win32/*.cpp -lole32 -luuid -lshell32 -lversion
"$cxx" "${flags[@]}" -municode -o "$bin/probe.exe" "$here/probe.cpp"
"$cxx" "${flags[@]}" -shared -I"$src/src/layers/os/library_export_win" -o "$bin/sample_library.dll" \
    "$here/sample_library.cpp"
for program in update pavlune; do
    "$windres" --include-dir "$icon_folder" -i "$src/src/$program/$program.rc" -o "$work/$program.res.o"
    "$cxx" "${flags[@]}" -o "$bin/version_$program.exe" "$here/version_probe.cpp" "$work/$program.res.o"
done

export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    started=$(date +%s)
    wineboot --init >/dev/null 2>&1
    wineserver -w
    echo "Wine prefix created in $(($(date +%s) - started)) s"
fi
status=0
# Into a file, not a pipe: Wine's own background programs would keep a pipe open.
wine "$bin/win32_layer_test.exe" >"$work/output.txt" 2>&1 || status=$?
cat "$work/output.txt"
# A program that ended itself by mistake leaves with code 0 but without its summary.
grep -qE '^[0-9]+ passed, 0 failed' "$work/output.txt" || status=1
# Ends the Wine server of our own prefix and every program still running in it.
wineserver -k || true
exit "$status"
