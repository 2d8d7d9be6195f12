#!/usr/bin/env bash
# An emulated shop line for the benchmarks: COMMAND runs in a network namespace of its own (its
# own loopback, so nothing here touches another program's traffic), with bench's line_relay
# between LISTEN_PORT and TARGET_PORT (the one-way delay each way, the byte counts, an optional
# cut) and a rate cap on the relay's port each way: tc's tbf where tc can set one (root, htb and
# tbf in the kernel), else the relay's own. The output says which cap is in use, and ends with the
# relay's counts.
#
#   shop_line.sh [--delay-ms 40] [--rate-mbit 20] [--cut-after BYTES] [--relay-cap] \
#                LISTEN_PORT TARGET_PORT -- COMMAND [ARGUMENTS...]
#   shop_line.sh [options] --check     nginx behind the line, measured with curl
#
# COMMAND finds the line at 127.0.0.1:$LINE_PORT, the server's side at $LINE_TARGET_PORT, and the
# relay's counts (lines "up N", "down N", "connections N") in the file $LINE_STATS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/lib.sh"

delay_ms=40
rate_mbit=20
cut_after=0
relay_cap=0
check=0
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    --delay-ms) delay_ms=$2; shift 2 ;;
    --rate-mbit) rate_mbit=$2; shift 2 ;;
    --cut-after) cut_after=$2; shift 2 ;;
    --relay-cap) relay_cap=1; shift ;;
    --check) check=1; shift ;;
    *) break ;;
    esac
done
if [ "$check" -eq 1 ]; then
    listen_port=18080
    target_port=18081
else
    [ $# -ge 4 ] && [ "$3" = "--" ] || die "usage: shop_line.sh [options] LISTEN_PORT TARGET_PORT -- COMMAND..."
    listen_port=$1
    target_port=$2
    shift 3
fi

# A namespace of our own first: its loopback's queue discipline is ours to set.
if [ -z "${LINE_NETNS:-}" ]; then
    [ "$(id -u)" -eq 0 ] || die "the line needs root for a network namespace of its own (unshare -n)"
    LINE_NETNS=1 exec unshare -n "$0" "${arguments[@]}"
fi
ip link set lo up
# A shop line's packets, not loopback's 64 KiB ones: tbf needs its burst above the largest packet.
ip link set lo mtu 1500

relay="${LINE_RELAY:-$BUILD_DIR/bench/line_relay}"
[ -x "$relay" ] || die "$relay is missing: build the target line_relay"
work=$(mktemp -d)
CLEANUPS+=("rm -rf '$work'")
export LINE_PORT=$listen_port LINE_TARGET_PORT=$target_port LINE_STATS="$work/relay.stats"

rate_kbit=$((rate_mbit * 1000))
cap="none"
relay_rate=0
if [ "$rate_mbit" -gt 0 ]; then
    # Two classes beside the default one, each with a tbf: towards the client (from the relay's
    # port) and towards the server (to it).
    if [ "$relay_cap" -eq 0 ] && command -v tc >/dev/null && {
        tc qdisc add dev lo root handle 1: htb default 10 &&
            tc class add dev lo parent 1: classid 1:10 htb rate 40gbit quantum 60000 &&
            for class in 20 30; do
                tc class add dev lo parent 1: classid 1:$class htb rate 40gbit quantum 60000 &&
                    tc qdisc add dev lo parent 1:$class handle $class: tbf rate "${rate_mbit}mbit" burst 32kb latency 400ms ||
                    exit 1
            done &&
            tc filter add dev lo parent 1: protocol ip u32 match ip sport "$listen_port" 0xffff flowid 1:20 &&
            tc filter add dev lo parent 1: protocol ip u32 match ip dport "$listen_port" 0xffff flowid 1:30
    } 2>"$work/tc.log"; then
        cap="tc tbf, $rate_mbit Mbit/s each way"
    else
        [ "$relay_cap" -eq 1 ] || say "tc could not set tbf ($(tr '\n' ' ' <"$work/tc.log")): the relay caps the rate"
        tc qdisc del dev lo root 2>/dev/null || true
        relay_rate=$rate_kbit
        cap="relay, $rate_mbit Mbit/s each way"
    fi
fi

"$relay" --listen "$listen_port" --to "$target_port" --delay-ms "$delay_ms" --rate-kbit "$relay_rate" \
    --cut-after "$cut_after" --stats "$LINE_STATS" >"$work/relay.log" 2>&1 &
relay_pid=$!
STARTED_PIDS+=("$relay_pid")
for _ in $(seq 50); do port_in_use "$listen_port" && break; sleep 0.1; done
port_in_use "$listen_port" || die "the relay did not start: $(cat "$work/relay.log")"
cut_text=""
[ "$cut_after" -gt 0 ] && cut_text=", the first connection cut after $cut_after bytes towards the client"
echo "line: round trip $((2 * delay_ms)) ms (relay), rate cap: $cap$cut_text"

status=0
if [ "$check" -eq 1 ]; then
    root="$work/www"
    mkdir -p "$root"
    head -c 2500000 /dev/urandom >"$root/file"
    echo small >"$root/small"
    cat >"$work/nginx.conf" <<CONF
daemon off; master_process off; error_log $work/error.log; pid $work/nginx.pid;
events { worker_connections 64; }
http { access_log off; client_body_temp_path $work/body; proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi; uwsgi_temp_path $work/uwsgi; scgi_temp_path $work/scgi;
  server { listen 127.0.0.1:$target_port; root $root; } }
CONF
    nginx -p "$work" -c "$work/nginx.conf" &
    STARTED_PIDS+=($!)
    for _ in $(seq 50); do port_in_use "$target_port" && break; sleep 0.1; done
    url="http://127.0.0.1:$listen_port"
    # Two requests on one connection: the second one's wait for its first byte is one round trip.
    curl -s -o /dev/null -o /dev/null -w '%{time_pretransfer} %{time_starttransfer}\n' "$url/small" "$url/small" \
        >"$work/times"
    read -r first_pre first_start < <(sed -n 1p "$work/times")
    read -r second_pre second_start < <(sed -n 2p "$work/times")
    awk -v a="$first_pre" -v b="$first_start" 'BEGIN { printf "first byte on a new connection: %.0f ms (handshake and request: two round trips)\n", (b - a) * 1000 }'
    awk -v a="$second_pre" -v b="$second_start" 'BEGIN { printf "round trip on a kept connection: %.0f ms\n", (b - a) * 1000 }'
    if [ "$cut_after" -gt 0 ]; then
        # Cut, then resumed by curl with a range: the line carries the file about once.
        curl -s -o "$work/fetched" "$url/file" || true
        kept=$(stat -c %s "$work/fetched")
        curl -s -C - -o "$work/fetched" "$url/file" || true
        cmp -s "$work/fetched" "$root/file" && same=whole || same="NOT the file"
        echo "cut at $kept bytes, resumed with curl -C -: $same"
    else
        curl -s -o /dev/null -w '%{size_download} %{speed_download}\n' "$url/file" >"$work/rate"
        read -r size speed <"$work/rate"
        awk -v s="$speed" -v n="$size" 'BEGIN { printf "2.5 MB through the line: %.1f Mbit/s (%d bytes)\n", s * 8 / 1e6, n }'
    fi
else
    "$@" || status=$?
fi
kill -TERM "$relay_pid" 2>/dev/null || true
wait "$relay_pid" 2>/dev/null || true
echo "relay: $(tr '\n' ' ' <"$LINE_STATS")"
exit "$status"
