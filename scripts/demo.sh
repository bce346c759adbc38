#!/usr/bin/env bash
# Builds the engine and the tools, compiles the demo game in examples/demo and runs it in a window
# (under Xvfb when there is no display). Extra arguments go to zepra (for example --headless --frames 300).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zepra zsc zpack
game=build/demo-game
rm -rf "$game"; mkdir -p "$game"
cp -r examples/demo/. "$game/"
./build/zsc "$game"
./build/zpack create "$game/data.zpf" --compress "$game/zsbin=zsbin" 2>/dev/null || true
if [ -z "${DISPLAY:-}" ] && [[ " $* " != *" --headless "* ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./build/zepra "$@" "$game"
fi
exec ./build/zepra "$@" "$game"
