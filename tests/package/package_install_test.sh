#!/usr/bin/env bash
# The Debian package end to end, on this machine: build it with scripts/package, install it with
# apt-get, start the desktop entry's command as a fresh user (a real account with a home of its
# own) against nginx serving a signed release with deploy/nginx/quorvel-release.conf.in, named in
# the package's /etc/quorvel/servers.conf, see the web application load, let the updater replace a file in the user's folder, install a newer
# package and see its files refreshed but the updater's file kept, remove and purge it and see
# the user's folder stay. Everything installed is purged on every exit path.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
: "${BUILD_DIR:?}" "${QUORVEL_RELEASE_TOOL:?}" "${QUORVEL_DEMO_SECRET_KEY:?}"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "--- $*"; }

[ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
[ -n "${DISPLAY:-}" ] || fail "no X server (run under Xvfb, as scripts/test does)"
if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'ok installed'; then
    skip "a quorvel package is installed on this machine already; the test would replace and purge it"
fi
for tool in apt-get dpkg-deb lintian cpack nginx curl xdotool useradd runuser pgrep perl sha256sum; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done

work="$(mktemp -d /tmp/quorvel-package-test.XXXXXX)"
chmod 755 "$work"
user="qvpkg$$"
home="$work/home"
program="$home/.local/share/Quorvel/program"
installed=0
nginx_pid=""

cleanup() {
    local status=$?
    set +e
    if id "$user" >/dev/null 2>&1; then
        pkill -KILL -u "$user"
        for _ in $(seq 50); do pgrep -u "$user" >/dev/null || break; sleep 0.1; done
    fi
    [ -n "$nginx_pid" ] && kill "$nginx_pid" && wait "$nginx_pid" 2>/dev/null
    if [ "$installed" -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 quorvel >"$work/purge-on-exit.log" 2>&1 \
            || cat "$work/purge-on-exit.log" >&2
    fi
    id "$user" >/dev/null 2>&1 && userdel -r "$user" >/dev/null 2>&1
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        for log in "$work"/*.log "$work"/nginx/*.log; do
            [ -f "$log" ] && { echo "=== $log"; tail -n 40 "$log"; }
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds="$1"
    shift
    for _ in $(seq $((seconds * 5))); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 20000))
        port_in_use "$port" || { echo "$port"; return; }
    done
}

install_package() {
    installed=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 --no-install-recommends "$1" >"$work/apt-$2.log" 2>&1 \
        || fail "apt-get install $1 failed: $(tail -n 20 "$work/apt-$2.log")"
}

# Runs a command as the test's user, with the environment a desktop session would give it.
as_user() {
    local environment=(HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin
        DISPLAY="$DISPLAY")
    # Chromium's sandbox needs user namespaces; a machine (or container) that denies them to
    # users needs it off, as the test harness has it for root.
    [ "$sandbox" -eq 1 ] || environment+=(QTWEBENGINE_DISABLE_SANDBOX=1)
    # A build with the maker's keys does not trust the demo key this release is signed with.
    [ -n "${QUORVEL_BUILT_IN_KEYS:-}" ] && environment+=(QUORVEL_TRUSTED_KEYS="$QUORVEL_DEMO_PUBLIC_KEY")
    runuser -u "$user" -- env -i "${environment[@]}" "$@"
}

end_users_programs() {
    pkill -KILL -u "$user" || true
    wait_for 10 bash -c "! pgrep -u $user >/dev/null" || fail "the user's programs did not end"
}

page_loads() { grep -c 'GET /loaded?bridge=' "$work/nginx/web-access.log" 2>/dev/null || true; }

# Starts the desktop entry's command and waits for the web application's page to report that it
# ran in the shell, with the page bridge.
start_from_menu() {
    local before
    before="$(page_loads)"
    local command
    command="$(sed -n 's/^Exec=//p' /usr/share/applications/com.quorvel.Quorvel.desktop)"
    [ -n "$command" ] || fail "the desktop entry has no Exec line"
    as_user setsid $command >"$work/shell-$1.log" 2>&1 &
    wait_for 120 bash -c "[ \"\$(grep -c 'GET /loaded?bridge=' '$work/nginx/web-access.log' 2>/dev/null)\" -gt $before ]" \
        || fail "the web application did not load in the shell started by '$command' ($1)"
    grep -q 'GET /loaded?bridge=function' "$work/nginx/web-access.log" \
        || fail "the page ran without test.myfunc: $(grep loaded "$work/nginx/web-access.log" | tail -n 1)"
    local shell
    shell="$(pgrep -u "$user" -f "$program/pavlune.exe" | head -n 1)"
    [ -n "$shell" ] || fail "no pavlune.exe of the user's folder runs"
    [ "$(readlink "/proc/$shell/exe")" = "$program/pavlune.exe" ] \
        || fail "the shell runs from $(readlink "/proc/$shell/exe"), not from the user's folder"
}

step "building the package"
deb="$(timeout 600 "$ROOT/scripts/package" --no-build 2>"$work/package.log" | tail -n 1)" \
    || fail "scripts/package failed: $(tail -n 20 "$work/package.log")"
[ -f "$deb" ] || fail "scripts/package named no package: $(tail -n 20 "$work/package.log")"
depends="$(dpkg-deb -f "$deb" Depends)"
for dependency in libqt6webenginecore6 libqt6webenginewidgets6 libqt6printsupport6 libarchive13 libcups2 \
    fonts-arphic-uming fonts-wqy-microhei xdg-utils; do
    [[ "$depends" == *"$dependency"* ]] || fail "the package does not depend on $dependency: $depends"
done

step "installing $deb"
install_package "$deb" 1
[ "$(command -v quorvel)" = /usr/bin/quorvel ] || fail "quorvel is not on the PATH"
for file in /usr/share/applications/com.quorvel.Quorvel.desktop /usr/share/metainfo/com.quorvel.Quorvel.metainfo.xml \
    /usr/share/icons/hicolor/128x128/apps/com.quorvel.Quorvel.png /opt/quorvel/program.sha256 \
    /opt/quorvel/program/pavlune.exe /opt/quorvel/program/update.exe /opt/quorvel/program/7za.dll \
    /opt/quorvel/program/cef79.7z /opt/quorvel/program/cef79/libcef.dll; do
    [ -f "$file" ] || fail "$file is not installed"
done
grep -q '^Icon=com.quorvel.Quorvel$' /usr/share/applications/com.quorvel.Quorvel.desktop || fail "no icon in the desktop entry"
writable="$(find /opt/quorvel \( ! -user root -o -perm /022 \) -print)"
[ -z "$writable" ] || fail "the installed program folder is writable by others than root: $writable"

step "publishing a signed release and serving it with nginx"
manifest_port="$(free_port)" update_port="$(free_port)" files_port="$(free_port)"
components_port="$(free_port)" web_port="$(free_port)"
cp -a /opt/quorvel/program "$work/source"
# The release's 7za.dll differs from the package's: the updater brings it into the user's folder.
printf 'a newer build, from the release\n' >>"$work/source/7za.dll"
# The release's update.exe is version 1.0.0.6 (the package's 1.0.0.5, its fixed file information
# stamped anew) and the manifest announces it: the shell's updater refresh fetches it.
perl -0777 -pi -e 's/(\xBD\x04\xEF\xFE.{8})\x05\x00\x00\x00/${1}\x06\x00\x00\x00/s' "$work/source/update.exe"
cmp -s "$work/source/update.exe" /opt/quorvel/program/update.exe && fail "could not stamp update.exe 1.0.0.6"
# No updateversion: the tool fills in the version of the release's update.exe.
cat >"$work/manifest.json" <<'JSON'
{"upstr":"","isupdate":0,"isupupdate":1,"version":"260119","subversion":"03",
 "downupdateurl":"http://${COMPONENT_HOST}/static/update.exe","helpurl":"","remourl":"",
 "softname":"Quorvel","weburl":"http://${WEB_HOST}/index.html"}
JSON
"$QUORVEL_RELEASE_TOOL" publish --program-folder "$work/source" --out "$work/release" \
    --secret "$QUORVEL_DEMO_SECRET_KEY" --seq 1 --expires-days 30 --manifest "$work/manifest.json" \
    --set "WEB_HOST=127.0.0.1:$web_port" --set "COMPONENT_HOST=127.0.0.1:$components_port" \
    >"$work/publish.log" 2>&1 || fail "quorvel-release publish failed: $(cat "$work/publish.log")"
chmod -R a+rX "$work/release"
# The web application is the maker's business, not the release's: a page that reports that it
# ran, and whether the shell gave it its bridge.
mkdir -p "$work/web" "$work/nginx"
cat >"$work/web/index.html" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>Quorvel till</title></head>
<body><p>Till</p>
<script>
addEventListener('load', function () {
    fetch('/loaded?bridge=' + (window.test ? typeof test.myfunc : 'none'));
});
</script></body></html>
HTML
sed -e "s|@RELEASE@|$work/release|" -e "s|@MANIFEST_LISTEN@|127.0.0.1:$manifest_port|" \
    -e "s|@UPDATE_LISTEN@|127.0.0.1:$update_port|" -e "s|@FILES_LISTEN@|127.0.0.1:$files_port|" \
    -e "s|@COMPONENTS_LISTEN@|127.0.0.1:$components_port|" \
    "$ROOT/deploy/nginx/quorvel-release.conf.in" >"$work/nginx/servers.conf"
n="$work/nginx"
cat >"$n/nginx.conf" <<CONF
daemon off;
master_process off;
user root;
error_log $n/error.log;
pid $n/nginx.pid;
events { worker_connections 64; }
http {
    include /etc/nginx/mime.types;
    gzip on;
    gzip_types application/json text/plain application/octet-stream;
    access_log $n/access.log;
    client_body_temp_path $n/body;
    proxy_temp_path $n/proxy;
    fastcgi_temp_path $n/fastcgi;
    uwsgi_temp_path $n/uwsgi;
    scgi_temp_path $n/scgi;
    include $n/servers.conf;
    server {
        listen 127.0.0.1:$web_port;
        root $work/web;
        access_log $n/web-access.log;
        location = /loaded { return 204; }
    }
}
CONF
nginx -p "$n" -c "$n/nginx.conf" >"$n/stdout.log" 2>&1 &
nginx_pid=$!
wait_for 20 port_in_use "$web_port" || fail "nginx did not start: $(cat "$n/error.log" "$n/stdout.log")"

# What the programs ask for, as they ask it, with a server whose http block compresses by
# default: the documents as JSON with their signatures beside them, query kept, nothing
# compressed.
check_response() {
    local url="$1" type="$2" headers
    headers="$(curl -sS -D - -o "$work/body" -H 'Accept-Encoding: gzip, deflate' "$url")" || fail "curl $url failed"
    grep -qi "^HTTP/1.1 200" <<<"$headers" || fail "$url: $(head -n 1 <<<"$headers")"
    grep -qi "^Content-Type: $type" <<<"$headers" || fail "$url is not served as $type: $headers"
    ! grep -qi '^Content-Encoding' <<<"$headers" || fail "$url is served compressed: $headers"
}
query='/api/index.php?s=Update&a=index_json'
check_response "http://127.0.0.1:$manifest_port$query" 'application/json'
check_response "http://127.0.0.1:$manifest_port/api/index.php.minisig?s=Update&a=index_json" 'text/plain'
cmp -s "$work/body" "$work/release/manifest/api/index.php.minisig" || fail "the manifest's signature is not the release's"
check_response "http://127.0.0.1:$update_port$query" 'application/json'
cmp -s "$work/body" "$work/release/update/api/index.php" || fail "the update list is not the release's"
check_response "http://127.0.0.1:$files_port/static/7za.dll" 'application/octet-stream'
cmp -s "$work/body" "$work/source/7za.dll" || fail "an update file is not the release's"
check_response "http://127.0.0.1:$components_port/static/zedurazori/7za.dll.minisig" 'text/plain'
check_response "http://127.0.0.1:$components_port/Public/cef79.7z" 'application/octet-stream'

step "pointing the till at the release's servers in /etc/quorvel/servers.conf"
grep -q '^#PAVLUNE_MANIFEST_HOST=' /etc/quorvel/servers.conf || fail "the package installed no example servers.conf"
sed -i -e "s|^#PAVLUNE_MANIFEST_HOST=.*|PAVLUNE_MANIFEST_HOST=127.0.0.1:$manifest_port|" \
    -e "s|^#UPDATE_LIST_HOST=.*|UPDATE_LIST_HOST=127.0.0.1:$update_port|" \
    -e "s|^#UPDATE_FILE_HOST=.*|UPDATE_FILE_HOST=127.0.0.1:$files_port|" \
    -e "s|^#PAVLUNE_COMPONENT_HOST=.*|PAVLUNE_COMPONENT_HOST=127.0.0.1:$components_port|" /etc/quorvel/servers.conf
cp /etc/quorvel/servers.conf "$work/servers.conf"

step "starting the desktop entry's command as a fresh user"
useradd -m -d "$home" -s /bin/sh "$user" || fail "cannot add the user $user"
sandbox=1
runuser -u "$user" -- unshare -U true 2>/dev/null || { sandbox=0; echo "no user namespaces for users here: Chromium's sandbox off"; }
start_from_menu first
[ "$(stat -c %U "$program/pavlune.exe")" = "$user" ] || fail "the user's program folder is not theirs"
for file in pavlune.exe 7za.dll cef79.7z cef79/libcef.dll; do
    cmp -s "$program/$file" "/opt/quorvel/program/$file" || fail "$file was not seeded into the user's folder"
done
cmp -s "$program/update.exe" "$work/source/update.exe" || fail "the shell's updater refresh did not replace update.exe"
refreshes() { grep -c 'GET /static/update.exe ' "$work/nginx/access.log" || true; }
[ "$(refreshes)" -eq 1 ] || fail "update.exe was fetched $(refreshes) times"
[ -x "$program/pavlune.exe" ] && [ -x "$program/update.exe" ] || fail "the seeded programs are not runnable"
end_users_programs
[ -d "$program/cef79/User Data" ] || fail "the shell kept no browser profile in the user's folder"
as_user sh -c 'mkdir -p ~/.config/Quorvel && printf "[receipt]\nReceiptPrinterName=Kitchen\n" > ~/.config/Quorvel/pavlune.ini'

step "running the updater from the user's folder"
as_user setsid "$program/update.exe" >"$work/updater.log" 2>&1 &
updater=""
wait_for 60 bash -c "pgrep -u $user -f '$program/update.exe' >/dev/null" || fail "update.exe did not start"
updater="$(pgrep -u "$user" -f "$program/update.exe" | head -n 1)"
window=""
find_window() { window="$(xdotool search --onlyvisible --pid "$updater" 2>/dev/null | head -n 1)"; [ -n "$window" ]; }
wait_for 60 find_window || fail "the updater's window did not appear"
click_until_replaced() {
    cmp -s "$program/7za.dll" "$work/source/7za.dll" && return 0
    xdotool mousemove --window "$window" 476 307 click 1 >/dev/null 2>&1 || true
    return 1
}
wait_for 90 click_until_replaced || fail "the updater did not replace 7za.dll in the user's folder"
[ "$(stat -c %U "$program/7za.dll")" = "$user" ] || fail "the updated file is not the user's"
cmp -s /opt/quorvel/program/7za.dll "$work/source/7za.dll" && fail "the updater wrote into the package's folder"
end_users_programs

step "installing a newer package"
dpkg-deb -R "$deb" "$work/v2"
printf 'package 2\n' >>"$work/v2/opt/quorvel/program/cef79/libcef.dll"
printf 'package 2\n' >>"$work/v2/opt/quorvel/program/7za.dll"
(cd "$work/v2/opt/quorvel/program" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum) \
    >"$work/v2/opt/quorvel/program.sha256"
version="$(dpkg-deb -f "$deb" Version)"
sed -i "s/^Version: .*/Version: $version.1/" "$work/v2/DEBIAN/control"
(cd "$work/v2" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort | xargs md5sum) \
    >"$work/v2/DEBIAN/md5sums"
dpkg-deb --root-owner-group -b "$work/v2" "$work/quorvel_v2.deb" >/dev/null
install_package "$work/quorvel_v2.deb" 2
[ "$(dpkg-query -W -f='${Version}' quorvel)" = "$version.1" ] || fail "the newer package is not installed"
cmp -s /etc/quorvel/servers.conf "$work/servers.conf" || fail "the upgrade did not keep the till's servers.conf"
start_from_menu second
cmp -s "$program/cef79/libcef.dll" /opt/quorvel/program/cef79/libcef.dll || fail "the newer package's libcef.dll was not refreshed"
cmp -s "$program/7za.dll" "$work/source/7za.dll" || fail "the updater's 7za.dll was not kept"
# The package's update.exe is older than the one the refresh brought: kept, so the shell had no
# reason to fetch it again.
cmp -s "$program/update.exe" "$work/source/update.exe" || fail "the refreshed update.exe was not kept"
[ "$(refreshes)" -eq 1 ] || fail "the newer package put the older update.exe back (fetched again)"
grep -q 'ReceiptPrinterName=Kitchen' "$home/.config/Quorvel/pavlune.ini" || fail "the user's settings were lost"
[ -d "$program/cef79/User Data" ] || fail "the user's browser profile was lost"
end_users_programs

step "removing and purging the package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=120 quorvel >"$work/remove.log" 2>&1 || fail "apt-get remove failed"
[ ! -e /usr/bin/quorvel ] && [ ! -e /opt/quorvel/program/pavlune.exe ] || fail "remove left the programs installed"
[ -x "$program/pavlune.exe" ] && [ -d "$program/cef79/User Data" ] || fail "remove touched the user's folder"
[ -f /etc/quorvel/servers.conf ] || fail "remove took the till's servers.conf"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=120 quorvel >"$work/purge.log" 2>&1 || fail "apt-get purge failed"
installed=0
grep -q "left in place: $home/.local/share/Quorvel" "$work/purge.log" \
    || fail "purging did not say where the user's folder is: $(cat "$work/purge.log")"
grep '^quorvel:' "$work/purge.log"
[ -x "$program/pavlune.exe" ] || fail "purge touched the user's folder"
[ ! -e /opt/quorvel ] || fail "purge left /opt/quorvel: $(find /opt/quorvel)"
[ ! -e /etc/quorvel/servers.conf ] || fail "purge left /etc/quorvel/servers.conf"
echo "PASSED"
