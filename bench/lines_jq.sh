#!/usr/bin/env bash
# JSON Lines streams: orvane-cli -l -c next to jq -c and gojq -c on a file of
# generated event records (bench/gen_events.py, about 1.1 GB), with a path,
# a filter and a constructor per line; each program's answers are checked to
# be the same for the three tools. Then orvane-cli restricted to 1, 2, 4 and
# 8 cores (taskset), next to one single-document read of the same records
# as one array on 1 core, and the peak memory (maximum resident set) of
# each run. Prints wall-clock seconds (best of $RUNS), ratios and MB.
#
#   bench/lines_jq.sh                 # 1100 MB, best of 3 runs
#   MB=200 RUNS=1 bench/lines_jq.sh
#   TOOL_RUNS=1 bench/lines_jq.sh     # jq and gojq timed once each
#   TOOL_RUNS=0 bench/lines_jq.sh     # orvane-cli alone (answers unchecked)
#   NICE=-10 bench/lines_jq.sh        # every run at that priority (root),
#                                     # on a machine others load
#
# The answers are checked first, all tools at once (jq and gojq use one
# core each); then each run is timed on its own.
# Builds orvane-cli in ${ORVANE_BUILD_DIR:-build/release} when it is
# missing; the data are kept in bench/data/.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${ORVANE_BUILD_DIR:-build/release}"
cli="$build/cli/orvane-cli"
mb="${MB:-1100}"
runs="${RUNS:-3}"
tool_runs="${TOOL_RUNS:-$runs}"
for tool in jq gojq taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
if [ ! -x "$cli" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target orvane-cli -j4 >/dev/null
fi
mkdir -p bench/data
lines="bench/data/events-${mb}mb.jsonl"
array="bench/data/events-${mb}mb.json"
[ -f "$lines" ] || python3 bench/gen_events.py "$mb" "$lines"
# The same records as one document: an array of them.
[ -f "$array" ] || { printf '['; sed '$!s/$/,/' "$lines"; printf ']\n'; } > "$array"

# name | orvane-cli expression | jq and gojq program (the constructor's keys
# are in sorted order, since gojq writes object keys sorted)
programs=(
  "path|user.name|.user.name"
  "filter|\$[type = \"purchase\" and amount > 500].id|select(.type == \"purchase\" and .amount > 500) | .id"
  "constructor|{\"amount\": amount, \"country\": user.country, \"tags\": \$count(tags), \"user\": user.name}|{amount: .amount, country: .user.country, tags: (.tags | length), user: .user.name}"
)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run=()
[ -z "${NICE:-}" ] || run=(nice -n "$NICE")

# Best wall seconds and the peak resident MB of that run: "seconds MB".
best_of() {
  local best="" memory="" count=$runs
  [ "$1" = "$cli" ] || [ "$1" = taskset ] || count=$tool_runs
  for ((r = 0; r < count; r++)); do
    "${run[@]}" /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || {
      cat "$tmp/err" >&2
      exit 1
    }
    read -r seconds kb <"$tmp/time"
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
      memory=$((kb / 1024))
    fi
  done
  echo "$best $memory"
}

# The answers' digest into $tmp/$1.
digest() {
  local name=$1
  shift
  "$@" | md5sum | cut -d' ' -f1 >"$tmp/$name"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

echo "file: $lines ($(du -m "$lines" | cut -f1) MB, $(wc -l <"$lines") lines)"
echo "cores: $(nproc), best of $runs runs (jq and gojq: $tool_runs), $(jq --version), gojq $(gojq --version | cut -d' ' -f2)${NICE:+, nice $NICE}"
echo
if ((tool_runs > 0)); then
  for entry in "${programs[@]}"; do
    IFS='|' read -r name expression program <<<"$entry"
    digest "$name.orvane" "$cli" -l -c "$expression" "$lines"
    digest "$name.jq" jq -c "$program" "$lines" &
    digest "$name.gojq" gojq -c "$program" "$lines" &
  done
  wait
  for entry in "${programs[@]}"; do
    IFS='|' read -r name _ <<<"$entry"
    for tool in jq gojq; do
      cmp -s "$tmp/$name.orvane" "$tmp/$name.$tool" || { echo "$name: $tool answers differ" >&2; exit 1; }
    done
  done
  echo "answers: the same for the three tools (md5 of each program's output)"
  echo
fi
printf "%-12s %10s %10s %10s %9s %9s %8s\n" program orvane jq gojq "jq/orv" "gojq/orv" "peak MB"
for entry in "${programs[@]}"; do
  IFS='|' read -r name expression program <<<"$entry"
  read -r orvane memory < <(best_of "$cli" -l -c "$expression" "$lines")
  if ((tool_runs > 0)); then
    read -r jq_s _ < <(best_of jq -c "$program" "$lines")
    read -r gojq_s _ < <(best_of gojq -c "$program" "$lines")
    printf "%-12s %10s %10s %10s %9s %9s %8s\n" "$name" "$orvane" "$jq_s" "$gojq_s" \
      "$(ratio "$jq_s" "$orvane")" "$(ratio "$gojq_s" "$orvane")" "$memory"
  else
    printf "%-12s %10s %10s %10s %9s %9s %8s\n" "$name" "$orvane" - - - - "$memory"
  fi
done

echo
echo "orvane-cli -l -c on 1, 2, 4 and 8 cores (speed-up over 1 core; goal 0.7 x cores)"
printf "%-12s %10s %10s %10s %10s %8s\n" program 1 2 4 8 "peak MB"
for entry in "${programs[@]}"; do
  IFS='|' read -r name expression _ <<<"$entry"
  row="" one="" peak=0
  for cores in 1 2 4 8; do
    read -r seconds memory < <(best_of taskset -c "0-$((cores - 1))" "$cli" -l -c "$expression" "$lines")
    [ -n "$one" ] || one=$seconds
    row+=$(printf " %10s" "$seconds ($(ratio "$one" "$seconds"))")
    ((memory > peak)) && peak=$memory
  done
  printf "%-12s%s %8s\n" "$name" "$row" "$peak"
done

echo
read -r stream_s stream_mb < <(best_of taskset -c 0 "$cli" -l -c 'user.name' "$lines")
read -r doc_s doc_mb < <(best_of taskset -c 0 "$cli" -c 'user.name' "$array")
echo "1 core, path: stream (-l) $stream_s s, $stream_mb MB; one document (the records as an array) $doc_s s, $doc_mb MB"
