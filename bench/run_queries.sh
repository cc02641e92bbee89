#!/usr/bin/env bash
# Runs the fixed query set with orvane-cli next to the equivalent jq programs
# on generated orders documents of 10 and 100 MB (bench/gen_orders.py), and
# prints wall-clock seconds per run (reading, evaluating and writing the
# result, compact, to /dev/null), the ratio orvane/jq, and orvane's own
# evaluation time (from --time, reading excluded).
#
#   bench/run_queries.sh              # 10 and 100 MB, best of 3 runs
#   SIZES="10" RUNS=1 bench/run_queries.sh
#
# Builds orvane-cli in ${ORVANE_BUILD_DIR:-build/release} when it is missing;
# the documents are kept in bench/data/.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${ORVANE_BUILD_DIR:-build/release}"
cli="$build/cli/orvane-cli"
sizes=(${SIZES:-10 100})
runs="${RUNS:-3}"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }
if [ ! -x "$cli" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target orvane-cli -j"$(nproc)" >/dev/null
fi

# name | orvane-cli arguments (the expression) | jq program
queries=(
  "identity (read and write)|\$|."
  "deep path|orders.products.price|[.orders[].products[].price]"
  "filter|orders[total > 100].id|[.orders[] | select(.total > 100) | .id]"
  "aggregate|\$sum(orders.products.(price * qty))|[.orders[].products[] | .price * .qty] | add"
  "grouping|orders{customer: \$sum(total)}|reduce .orders[] as \$o ({}; .[\$o.customer] += \$o.total)"
  "order-by|orders^(>total).id|[.orders | sort_by(-.total) | .[].id]"
  "constructor per item|orders.{\"id\": id, \"n\": \$count(products)}|[.orders[] | {id: .id, n: (.products | length)}]"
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

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
mkdir -p bench/data
echo "cores: $(nproc), runs per figure: best of $runs, jq $(jq --version)"
for mb in "${sizes[@]}"; do
  doc="bench/data/orders-${mb}mb.json"
  [ -f "$doc" ] || python3 bench/gen_orders.py "$mb" "$doc"
  echo
  echo "== $doc ($(du -m "$doc" | cut -f1) MB)"
  printf '%-26s %10s %10s %7s %14s\n' "query" "orvane s" "jq s" "ratio" "orvane eval ms"
  for entry in "${queries[@]}"; do
    IFS='|' read -r name expr program <<<"$entry"
    orvane=$(best_of "$cli" -c --time "$expr" "$doc")
    evaluate=$(sed -n 's/.*evaluate \([0-9.]*\) ms.*/\1/p' "$tmp")
    jqs=$(best_of jq -c "$program" "$doc")
    printf '%-26s %10.3f %10.3f %7.3f %14s\n' "$name" "$orvane" "$jqs" \
      "$(awk -v a="$orvane" -v b="$jqs" 'BEGIN { print a / b }')" "$evaluate"
  done
done
