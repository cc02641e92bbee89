#!/usr/bin/env bash
# Times jq on the data that functions_bench builds in memory, for the table in
# bench/README.md. jq's time includes reading the file, so the time of `empty`
# (read only) is shown too; the difference is jq's evaluation.
#
#   bench/functions_jq.sh            # prints "program  seconds" lines
set -euo pipefail

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
jq -n -c '{items: [range(1000000)]}' > "$dir/integers.json"
jq -n -c '{items: [range(1000000) | "item\(.)"]}' > "$dir/strings.json"

# Best of three runs, in seconds.
best() {
  local file=$1 program=$2 t best="" TIMEFORMAT=%R
  for _ in 1 2 3; do
    t=$( { time jq -c "$program" "$file" > /dev/null; } 2>&1 )
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  printf '%-32s %s\n' "$program" "$best"
}

best "$dir/integers.json" 'empty'
best "$dir/integers.json" '.items | add'
best "$dir/integers.json" '.items | length'
best "$dir/strings.json" 'empty'
best "$dir/strings.json" '.items | join(",")'

# Array, object and higher-order functions.
jq -n -c '{items: [range(1000000) | (. * 2654435761) % 1000003]}' > "$dir/scrambled.json"
jq -n -c '{items: [range(1000000) | (. * 2654435761) % 1000003 % 100000]}' > "$dir/repeated.json"
jq -n -c '{items: [range(1000000) | "s\((. * 2654435761) % 1000003 % 100000)"]}' > "$dir/repeated_strings.json"
jq -n -c '{items: [range(1000000) | {"k\(. % 100000)": .}]}' > "$dir/objects.json"
jq -n -c '{items: (reduce range(1000000) as $i ({}; . + {"k\($i)": $i}))}' > "$dir/wide.json"
for f in scrambled repeated repeated_strings objects wide; do best "$dir/$f.json" 'empty'; done
best "$dir/repeated.json" '.items | unique'
best "$dir/repeated_strings.json" '.items | unique'
best "$dir/scrambled.json" '.items | sort'
best "$dir/repeated_strings.json" '.items | sort'
best "$dir/objects.json" '.items | add'
best "$dir/wide.json" '.items | keys_unsorted'
best "$dir/integers.json" '.items | map(. * 2)'
best "$dir/integers.json" '.items | map(tostring)'
best "$dir/integers.json" '.items | map(select(. % 2 == 0))'
best "$dir/integers.json" 'reduce .items[] as $x (0; . + $x)'
