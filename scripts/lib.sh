# Shared by the scripts: paths, messages, and stopping what a script started.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DIST_DIR="$BUILD_DIR/dist"

say() { printf '%s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Processes started by this script, stopped on every exit path.
STARTED_PIDS=()
CLEANUPS=()
stop_started() {
    local pid cleanup
    for cleanup in "${CLEANUPS[@]+"${CLEANUPS[@]}"}"; do eval "$cleanup" || true; done
    for pid in "${STARTED_PIDS[@]+"${STARTED_PIDS[@]}"}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${STARTED_PIDS[@]+"${STARTED_PIDS[@]}"}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
}
trap stop_started EXIT
trap 'exit 130' INT TERM

# A desktop session gives every user a private runtime folder; a bare shell or a CI runner does
# not, and Qt then warns at every program start. Make one as the session would.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts Xvfb on a free display unless one is usable already; exports DISPLAY.
start_xvfb() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    command -v Xvfb >/dev/null || die "Xvfb is not installed (package xvfb)"
    local display
    for display in $(seq 90 130); do
        [ -e "/tmp/.X${display}-lock" ] && continue
        Xvfb ":$display" -screen 0 "${XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset >/tmp/xvfb-$display.log 2>&1 &
        STARTED_PIDS+=($!)
        for _ in $(seq 50); do
            if DISPLAY=":$display" xdpyinfo >/dev/null 2>&1; then
                export DISPLAY=":$display"
                say "Xvfb running on $DISPLAY"
                return
            fi
            sleep 0.1
        done
    done
    die "could not start Xvfb (the X server for windows without a display)"
}

# Makes a fresh X server (DISPLAY) a user's desktop: the window manager openbox and the
# notification area trayer. Waits until the window manager is there.
start_desktop() {
    command -v openbox >/dev/null || die "openbox is not installed (package openbox)"
    command -v trayer >/dev/null || die "trayer is not installed (package trayer)"
    openbox --sm-disable >/tmp/openbox-${DISPLAY#:}.log 2>&1 &
    STARTED_PIDS+=($!)
    trayer --edge bottom --align right --widthtype request --height 24 >/tmp/trayer-${DISPLAY#:}.log 2>&1 &
    STARTED_PIDS+=($!)
    for _ in $(seq 100); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            say "desktop on $DISPLAY: openbox and trayer"
            return
        fi
        sleep 0.1
    done
    die "the window manager openbox did not start (see /tmp/openbox-${DISPLAY#:}.log)"
}

# Starts the demo back end on BASE_PORT (default 18080; its simulated receipt printer on BASE_PORT
# + 5, printing into $BUILD_DIR/printer-sim) and waits until it listens.
start_demo_backend() {
    local base="${DEMO_BASE_PORT:-18080}" port
    for port in $(seq "$base" $((base + 5))); do
        port_in_use "$port" && die "port $port on 127.0.0.1 is already in use: the demo back end needs ports $base-$((base + 5)) (set DEMO_BASE_PORT to move them)"
    done
    local log="$BUILD_DIR/demo-backend.log"
    "$BUILD_DIR/src/demo/demo-backend" --docs "$ROOT/demo/docs" --dist "$DIST_DIR" --base-port "$base" \
        --printer-output "$BUILD_DIR/printer-sim" >"$log" 2>&1 &
    STARTED_PIDS+=($!)
    for _ in $(seq 100); do
        grep -q 'demo-backend ready' "$log" 2>/dev/null && { say "demo back end: $(head -n1 "$log")"; return; }
        kill -0 "${STARTED_PIDS[-1]}" 2>/dev/null || die "demo back end did not start: $(cat "$log")"
        sleep 0.1
    done
    die "demo back end did not become ready (see $log)"
}

# Points the shell and the updater at a demo back end on BASE_PORT (the same five ports as
# start_demo_backend), unless the caller named its own servers.
point_programs_at_demo() {
    local base="${DEMO_BASE_PORT:-18080}"
    export PAVLUNE_MANIFEST_HOST="${PAVLUNE_MANIFEST_HOST:-127.0.0.1:$base}"
    export UPDATE_LIST_HOST="${UPDATE_LIST_HOST:-127.0.0.1:$((base + 1))}"
    export UPDATE_FILE_HOST="${UPDATE_FILE_HOST:-127.0.0.1:$((base + 2))}"
    export PAVLUNE_COMPONENT_HOST="${PAVLUNE_COMPONENT_HOST:-127.0.0.1:$((base + 3))}"
}
