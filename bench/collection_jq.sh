#!/usr/bin/env bash
# Times jq on the data that the array, object and higher-order benchmarks of
# functions_bench build in memory, for the table in bench/README.md. jq's time
# includes reading the file, so the time of `empty` (read only) is shown per
# file; the difference is jq's evaluation.
#
#   bench/collection_jq.sh           # prints "file  program  seconds" lines
set -euo pipefail

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
jq -n -c '{items: [range(1000000)]}' > "$dir/integers.json"
jq -n -c '{items: [range(1000000) | (. * 2654435761) % 1000003]}' > "$dir/scrambled.json"
jq -n -c '{items: [range(1000000) | (. * 2654435761) % 1000003 % 100000]}' > "$dir/repeated.json"
jq -n -c '{items: [range(1000000) | "s\((. * 2654435761) % 1000003 % 100000)"]}' > "$dir/strings.json"
jq -n -c '{items: [range(1000000) | {"k\(. % 100000)": .}]}' > "$dir/objects.json"
jq -n -c '{items: (reduce range(1000000) as $i ({}; . + {"k\($i)": $i}))}' > "$dir/wide.json"

# Best of three runs, in seconds.
best() {
  local file=$1 program=$2 t best="" TIMEFORMAT=%R
  for _ in 1 2 3; do
    t=$( { time jq -c "$program" "$dir/$file.json" > /dev/null; } 2>&1 )
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  printf '%-10s %-36s %s\n' "$file" "$program" "$best"
}

for f in integers scrambled repeated strings objects wide; do best "$f" 'empty'; done
best repeated '.items | unique'
best strings '.items | unique'
best scrambled '.items | sort'
best strings '.items | sort'
best objects '.items | add'
best wide '.items | keys_unsorted'
best integers '.items | map(. * 2)'
best integers '.items | map(tostring)'
best integers '.items | map(select(. % 2 == 0))'
best integers 'reduce .items[] as $x (0; . + $x)'
