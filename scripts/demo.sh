#!/usr/bin/env bash
# Builds the engine and the tools, makes the demo game from examples/demo (draws its pictures, compiles
# its scripts, packs both) and runs it in a window (under Xvfb when there is no display).
# Extra arguments go to zepra, for example: --headless --frames 600 --shot 300:/tmp/demo.png
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zepra zsc zpack
stage=build/demo-stage game=build/demo-game
rm -rf "$stage" "$game"; mkdir -p "$stage" "$game"
python3 examples/demo/make_pictures.py "$stage/pictures"
./build/zsc -o "$stage/zsbin" examples/demo
./build/zpack create "$game/data.zpf" --compress "$stage"
echo "demo: the game is $game (one pack: $(du -h "$game/data.zpf" | cut -f1))"
if [ -z "${DISPLAY:-}" ] && [[ " $* " != *" --headless "* ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./build/zepra "$@" "$game"
fi
exec ./build/zepra "$@" "$game"
