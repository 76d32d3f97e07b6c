#!/bin/bash
# tests/docs/game_window_test.sh QOB WORK
# The guide's whole game (docs/examples/tutorial/rocks4.qob) played in the
# screen window on an X server of its own (Xvfb) with the input file that
# its headless test plays: the window must open, show the game's frames
# (QOB_SCREEN_FRAME saves each frame the window shows) and the program must
# end with status 0. In a window its lines are message boxes that wait for
# their user: Enter answers each (the game takes no Enter).
set -u
QOB=$1
WORK=$2
SOURCE=$(cd "$(dirname "$0")/../../docs/examples/tutorial" && pwd)
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1

for tool in Xvfb xdotool convert; do
  command -v "$tool" > /dev/null || { echo "missing $tool (scripts/install-deps)"; exit 1; }
done

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp > xvfb.log 2>&1 3> display.txt &
xvfb=$!
qob_pid=""
cleanup() {
  [ -n "$qob_pid" ] && kill "$qob_pid" 2> /dev/null
  kill "$xvfb" 2> /dev/null
  wait 2> /dev/null
}
trap cleanup EXIT
for _ in $(seq 200); do [ -s display.txt ] && break; sleep 0.05; done
display=$(head -n 1 display.txt)
[ -n "$display" ] || { echo "Xvfb did not start"; cat xvfb.log; exit 1; }
export DISPLAY=":$display"
unset QOB_HEADLESS QOB_SCREEN QOB_SCALE

cp "$SOURCE/rocks4.qob" "$SOURCE/rocks4.input" "$SOURCE/rocks4.out" .
# The default font, which the texts are drawn in, from the application folder.
cp "$(dirname "$QOB")/Vgarom.fnt" .
QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_INPUT="$WORK/rocks4.input" QOB_AUDIO=none \
  QOB_AUDIO_PACE=0 QOB_SCREEN_FRAME="$WORK/frame.png" "$QOB" rocks4.qob > out.txt 2> err.txt &
qob_pid=$!
# The screen window is there while the game runs.
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^QOB$' 2> /dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$qob_pid" 2> /dev/null || break
  sleep 0.1
done
for _ in $(seq 600); do
  kill -0 "$qob_pid" 2> /dev/null || break
  xdotool key Return 2> /dev/null
  sleep 0.1
done
kill -0 "$qob_pid" 2> /dev/null && { echo "the game did not end"; kill "$qob_pid"; }
wait "$qob_pid"
rc=$?
qob_pid=""
[ -n "$window" ] || { echo "no screen window appeared"; cat err.txt; exit 1; }
[ "$rc" = 0 ] || { echo "qob ended with status $rc"; cat err.txt; exit 1; }
[ -e frame.png ] || { echo "the window showed no frame"; cat err.txt; exit 1; }
# The last frame the window showed: the game on its map colour,
# dark blue (0, 0, 64 in 8-bit channels, shown through 5-6-5 bits).
read -r r g b < <(convert frame.png -format "%[fx:int(255*p{5,300}.r)] %[fx:int(255*p{5,300}.g)] %[fx:int(255*p{5,300}.b)]" info:)
if [ "$r" != 0 ] || [ "$g" != 0 ] || [ "$b" -lt 56 ] || [ "$b" -gt 72 ]; then
  echo "the window's last frame shows ($r, $g, $b) where the map colour belongs"
  exit 1
fi
echo "the guide's game played in the screen window: its frames shown, its boxes answered, status 0"
