#!/usr/bin/env bash
# Installs what is needed, builds the release viewer, opens the bundled
# sample document, runs a sample query, writes a screenshot of the window and
# prints its path. Without a display it runs under Xvfb; with one (and a
# terminal) the viewer then stays open for use.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build="${ORVANE_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvane orvane-cli

sample=samples/sample.json
query='customers.{ "name": name, "orders": $count(orders), "spent": $sum(orders.items.(price * qty)) }'
shot="$PWD/$build/screenshot.png"
theme="${ORVANE_THEME:-light}"

# A preferences store of its own, so the run leaves the user's settings alone.
export XDG_CONFIG_HOME="$PWD/$build/run-config"
mkdir -p "$XDG_CONFIG_HOME"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/$build/run-runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi

viewer=("$build/bin/orvane" "$sample" --query "$query" --theme "$theme" --screenshot "$shot")
if [ -n "${DISPLAY:-}" ]; then
  "${viewer[@]}" >/dev/null
else
  xvfb-run -a -s "-screen 0 1280x800x24" "${viewer[@]}" >/dev/null
fi
echo "$shot"

if [ -n "${DISPLAY:-}" ] && [ -t 0 ] && [ -z "${CI:-}" ]; then
  "$build/bin/orvane" "$sample"
fi
