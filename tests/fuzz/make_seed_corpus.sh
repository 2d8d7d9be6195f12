#!/usr/bin/env bash
# Writes the seed corpora of the document fuzzers into <folder>/manifest, <folder>/update_list and
# <folder>/receipt: a real-looking document each, plus documents nested 100,000 levels deep and a
# body of several MiB, the inputs that once took the programs down. Generated, never committed.
set -euo pipefail
out=${1:?usage: make_seed_corpus.sh <folder>}
mkdir -p "$out/manifest" "$out/update_list" "$out/receipt"

repeat() { # <count> <character>
    head -c "$1" /dev/zero | tr '\0' "$2"
}
deep() { # <depth> <open> <close>
    repeat "$1" "$2"
    repeat "$1" "$3"
}
huge_string() { # <bytes>
    printf '"'
    head -c "$1" /dev/zero | tr '\0' 'x'
    printf '"'
}

m=$out/manifest
printf '%s' '{"upstr":"有新版本","isupdate":"1","isupupdate":1,"version":260119,"updateversion":"1.0.0.5",
"subversion":"03","downupdateurl":"http://127.0.0.1/update.exe","helpurl":"","remourl":null,
"softname":"Marrowin超市","weburl":"http://127.0.0.1/"}' >"$m/plain.json"
{ printf '{"version":"260119","weburl":'; deep 100000 '[' ']'; printf '}'; } >"$m/deep-arrays.json"
{ printf '{"version":"260119","weburl":'; for _ in $(seq 100000); do printf '{"a":'; done; printf 1
  repeat 100000 '}'; printf '}'; } >"$m/deep-objects.json"
{ printf '{"version":"260119","upstr":'; huge_string $((5 * 1024 * 1024)); printf '}'; } >"$m/huge.json"

u=$out/update_list
printf '%s' '{"status":1,"updatelist":[{"ischeck_local":"1","ischeck_version":true,"version":"1.0.0.5",
"tofilename":"update.exe","filename":"update.exe","uptime":"2026-01-19","size":"1536"},
{"tofilename":"cef79\\a.pak","filename":"a.pak","uptime":"","size":"abc","sha256":"00"}]}' >"$u/plain.json"
{ printf '{"status":1,"updatelist":[{"tofilename":'; deep 100000 '[' ']'; printf '}]}'; } >"$u/deep-arrays.json"
{ printf '{"status":1,"updatelist":'; deep 100000 '[' ']'; printf '}'; } >"$u/deep-list.json"
{ printf '{"status":1,"updatelist":[{"uptime":'; huge_string $((5 * 1024 * 1024)); printf '}]}'; } >"$u/huge.json"

r=$out/receipt
printf '%s\n%s' '0.00,3.80,5.00,5.8' '[[{"title":"品名","isbold":1},{"title":"数量","iscenter":1}],[{"title":"","isline":1}]]' \
    >"$r/plain.txt"
{ printf '0.00,3.80,5.00,5.8\n[[{"title":'; deep 100000 '[' ']'; printf '}]]'; } >"$r/deep-arrays.txt"
{ printf '0.00,3.80,5.00,5.8\n'; deep 100000 '[' ']'; } >"$r/deep-rows.txt"
{ printf '0.00,3.80,5.00,5.8\n[[{"title":'; huge_string $((5 * 1024 * 1024)); printf '}]]'; } >"$r/huge.txt"
echo "seed corpora written to $out"
