#!/usr/bin/env bash
# Times jq on the data that functions_bench builds in memory, for the table in
# bench/README.md. jq's time includes reading the file, so the time of `empty`
# (read only) is shown too; the difference is jq's evaluation. A program that
# runs longer than the limit is shown as ">LIMIT".
#
#   bench/functions_jq.sh            # prints "items  program  seconds" lines
set -euo pipefail

limit=${JQ_TIME_LIMIT:-60}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

for n in 1000000 100000; do
  jq -n -c "{items: [range($n)]}" > "$dir/integers-$n.json"
  jq -n -c "{items: [range($n) | \"item\(.)\"]}" > "$dir/strings-$n.json"
done

# Best of three runs, in seconds.
best() {
  local file=$1 program=$2 t best="" TIMEFORMAT=%R
  for _ in 1 2 3; do
    if ! t=$( { time timeout "$limit" jq -c "$program" "$file" > /dev/null; } 2>&1 ); then
      best=">$limit"
      break
    fi
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  printf '%-8s %-24s %s\n' "$(basename "$file" .json | cut -d- -f2)" "$program" "$best"
}

best "$dir/integers-1000000.json" 'empty'
best "$dir/integers-1000000.json" '.items | add'
best "$dir/integers-1000000.json" '.items | length'
best "$dir/strings-1000000.json" 'empty'
best "$dir/strings-1000000.json" '.items | join(",")'
best "$dir/strings-100000.json" 'empty'
best "$dir/strings-100000.json" '.items | join(",")'
