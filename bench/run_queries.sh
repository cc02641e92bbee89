#!/usr/bin/env bash
# Runs the fixed query sets with orvane-cli next to the equivalent jq and
# gojq programs and hand-written JavaScript under node (JSON.parse, the
# query as plain code, JSON.stringify), on generated orders documents of 10
# and 100 MB (bench/gen_orders.py) and an event log of 60 MB (the records
# of bench/gen_events.py in one "events" array), and prints wall-clock seconds per run (reading,
# evaluating and writing the result, compact, to /dev/null), the ratios of
# each tool's time to orvane's (higher is better for orvane), and orvane's
# own evaluation time (from --time, reading excluded).
#
#   bench/run_queries.sh                          # best of 3 runs
#   SIZES="10" EVENTS="" RUNS=1 bench/run_queries.sh
#   TOOLS="jq node" bench/run_queries.sh          # leave a tool out
#
# Needs jq, gojq (Debian: apt-get install jq gojq) and node. Builds
# orvane-cli in ${ORVANE_BUILD_DIR:-build/release} when it is missing; the
# documents are kept in bench/data/.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${ORVANE_BUILD_DIR:-build/release}"
cli="$build/cli/orvane-cli"
sizes=(${SIZES-10 100})
events=(${EVENTS-60})
runs="${RUNS:-3}"
tools=(${TOOLS:-jq gojq node})
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install jq gojq nodejs)" >&2; exit 1; }
done
if [ ! -x "$cli" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target orvane-cli -j"$(nproc)" >/dev/null
fi

# name | orvane-cli expression | JavaScript expression over d | jq (and gojq)
# program (last, as it may hold "|")
orders_queries=(
  "identity (read and write)|\$|d|."
  "deep path|orders.products.price|d.orders.flatMap(o => o.products.map(p => p.price))|[.orders[].products[].price]"
  "filter|orders[total > 100].id|d.orders.filter(o => o.total > 100).map(o => o.id)|[.orders[] | select(.total > 100) | .id]"
  "aggregate|\$sum(orders.products.(price * qty))|d.orders.reduce((s, o) => o.products.reduce((t, p) => t + p.price * p.qty, s), 0)|[.orders[].products[] | .price * .qty] | add"
  "grouping|orders{customer: \$sum(total)}|d.orders.reduce((g, o) => (g[o.customer] = (g[o.customer] ?? 0) + o.total, g), {})|reduce .orders[] as \$o ({}; .[\$o.customer] += \$o.total)"
  "order-by|orders^(>total).id|[...d.orders].sort((a, b) => b.total - a.total).map(o => o.id)|[.orders | sort_by(-.total) | .[].id]"
  "constructor per item|orders.{\"id\": id, \"n\": \$count(products)}|d.orders.map(o => ({id: o.id, n: o.products.length}))|[.orders[] | {id: .id, n: (.products | length)}]"
)
events_queries=(
  "count|\$count(events)|d.events.length|.events | length"
  "sum of a member|\$sum(events.user.id)|d.events.reduce((s, e) => s + e.user.id, 0)|[.events[].user.id] | add"
  "nested member filter|events[user.country = \"SE\"].id|d.events.filter(e => e.user.country === \"SE\").map(e => e.id)|[.events[] | select(.user.country == \"SE\") | .id]"
  "grouping|events{type: \$sum(user.id)}|d.events.reduce((g, e) => (g[e.type] = (g[e.type] ?? 0) + e.user.id, g), {})|reduce .events[] as \$e ({}; .[\$e.type] += \$e.user.id)"
  "constant predicate|\$count(events[[0..999]])|d.events.filter(e => Array.from({length: 1000}, (_, i) => i).length > 0).length|[.events[] | select([range(0; 1000)] | length > 0)] | length"
)

now() { date +%s.%N; }

# Best wall time of $runs runs of the command, in seconds.
best_of() {
  local best=""
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(now)
    "$@" >/dev/null 2>"$tmp"
    end=$(now)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

run_node() {
  node -e "const d = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));
const r = ($1);
process.stdout.write(JSON.stringify(r));" "$2"
}

# One table: the document, then the query entries.
table() {
  local doc="$1"
  shift
  echo
  echo "== $doc ($(du -m "$doc" | cut -f1) MB)"
  printf '%-26s %9s' "query" "orvane s"
  for tool in "${tools[@]}"; do printf ' %9s %7s' "$tool s" "x"; done
  printf ' %14s\n' "orvane eval ms"
  for entry in "$@"; do
    IFS='|' read -r name expr script program <<<"$entry"
    orvane=$(best_of "$cli" -c --time "$expr" "$doc")
    evaluate=$(sed -n 's/.*evaluate \([0-9.]*\) ms.*/\1/p' "$tmp")
    printf '%-26s %9.3f' "$name" "$orvane"
    for tool in "${tools[@]}"; do
      case "$tool" in
        node) t=$(best_of run_node "$script" "$doc") ;;
        *) t=$(best_of "$tool" -c "$program" "$doc") ;;
      esac
      printf ' %9.3f %7.1f' "$t" "$(awk -v a="$orvane" -v b="$t" 'BEGIN { print b / a }')"
    done
    printf ' %14s\n' "$evaluate"
  done
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
mkdir -p bench/data
echo "cores: $(nproc), runs per figure: best of $runs; x = the tool's time / orvane's"
for tool in "${tools[@]}"; do
  case "$tool" in
    node) echo "node $(node --version)" ;;
    *) echo "$("$tool" --version)" ;;
  esac
done
for mb in "${sizes[@]}"; do
  doc="bench/data/orders-${mb}mb.json"
  [ -f "$doc" ] || python3 bench/gen_orders.py "$mb" "$doc"
  table "$doc" "${orders_queries[@]}"
done
for mb in "${events[@]}"; do
  doc="bench/data/events-${mb}mb.json"
  if [ ! -f "$doc" ]; then
    # The event records of bench/gen_events.py (JSON Lines) as one document.
    python3 bench/gen_events.py "$mb" "$doc.jsonl"
    { printf '{"source":"gen_events","events":['; paste -sd, "$doc.jsonl"; printf ']}\n'; } >"$doc"
    rm -f "$doc.jsonl"
  fi
  table "$doc" "${events_queries[@]}"
done
