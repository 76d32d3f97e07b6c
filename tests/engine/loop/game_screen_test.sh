#!/bin/bash
# tests/engine/loop/game_screen_test.sh QOB WORK
# A game in the screen window on a real X server: starts Xvfb on a free
# display, runs a game (a form taken over by g_init without a game
# procedure, so the engine draws each frame; a picture strip as a sprite at
# the top left; g_mainloop for two seconds) on the test clock until its
# frame is still, takes a screenshot of the window from outside (xwd,
# converted by ImageMagick) and compares it pixel for pixel with the frame
# qob presented (QOB_SCREEN_FRAME). The same program with the same input,
# run headless, writes its composed screen to QOB_SCREEN_FRAME too: the
# window's frame must equal it pixel for pixel, and show the strip over the
# black map colour. A click then reaches the game's form, which ends the
# program; the loop must let it end with status 0.
set -u
QOB=$1
WORK=$2
SUPPORT=$(cd "$(dirname "$0")/../../support" && pwd)
SOURCE=$(cd "$(dirname "$0")/../../programs/engine" && pwd)
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
. "$SUPPORT/xvfb.sh"

require_tools Xvfb xwd xdotool convert compare
start_xvfb
unset QOB_HEADLESS QOB_INPUT QOB_SCREEN QOB_SCALE

cp "$SOURCE/game_loop.files/strip.bmp" "$SOURCE/game_loop.files/Vgarom.fnt" .
# The program writes what it heard to a file: in the window, showmessage
# shows a box that waits for its user.
cat > game.qob << 'QOB'
FORCELINK FUNC say(t$)
  f$ = fopen("log.txt", "a");
  writestring(f$, t$);
  fclose(f$);
  RETURN(0);
END;

FORCELINK FUNC onform(w$, m$, x$, y$)
  IF (m$ == 514)
    say("tap");
    killapp(APPHANDLE$);
  END;
  RETURN(1);
END;

FUNC WINMAIN
  form$ = newform("Game", "GameForm", &onform);
  g_init(form$, 0, 240, 320, 0, 20, 30, 0);
  s$ = loadsprite("strip.bmp", -1, 1, 0, 0);
  g_mainloop(2000);
  RETURN(1);
END;
QOB
# Both runs on the test clock, with no input but the window's click.
echo "# the test clock: no input" > game.input

# Headless first: the windows close once the loop is over and the program ends.
QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_HEADLESS=1 QOB_INPUT="$WORK/game.input" \
  QOB_SCREEN_FRAME="$WORK/headless.png" timeout 120 "$QOB" game.qob > headless-out.txt 2> headless-err.txt
rc=$?
[ "$rc" = 0 ] || { echo "the headless run ended with status $rc"; cat headless-err.txt; exit 1; }
[ -e headless.png ] || { echo "the headless run wrote no frame"; cat headless-err.txt; exit 1; }

QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_INPUT="$WORK/game.input" QOB_SCREEN_FRAME="$WORK/frame.png" \
  "$QOB" game.qob > out.txt 2> err.txt &
qob_pid=$!

window=$(wait_for_window "$qob_pid")
[ -n "$window" ] || { echo "no screen window appeared"; cat err.txt; exit 1; }
# The frame settles: the game draws the same picture every frame.
last=""
for _ in $(seq 100); do
  sleep 0.2
  [ -e frame.png ] || continue
  now=$(md5sum < frame.png)
  [ "$now" = "$last" ] && break
  last=$now
done
[ -e frame.png ] || { echo "no frame was written"; cat err.txt; exit 1; }
cp frame.png still.png
shoot_window shot.xwd "$qob_pid" || { echo "no screenshot of the screen window could be taken"; cat err.txt; exit 1; }
window=$(wait_for_window "$qob_pid")
convert shot.xwd shot.png || exit 1
differing=$(compare -metric AE shot.png still.png null: 2>&1)
if [ "$differing" != "0" ]; then
  echo "the screenshot differs from the presented frame in $differing pixels"
  exit 1
fi

# The game area (g_init's 240 x 320 at the screen's top left) of the
# window's frame equals the headless run's, pixel for pixel.
game_area() { convert "$1" -crop 240x320+0+0 +repage "$2"; }
game_area still.png still-game.png && game_area headless.png headless-game.png || exit 1
differing=$(compare -metric AE still-game.png headless-game.png null: 2>&1)
if [ "$differing" != "0" ]; then
  echo "the game area in the window differs from the headless run's in $differing pixels"
  exit 1
fi

# What both show: the strip's pixel (x, y) is (2x, 8y, 64) in 8-bit
# channels, shown through 5-6-5 bits; below it the map colour, black.
pixel() { convert still.png -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:; }
near() { [ $(( $1 > $2 ? $1 - $2 : $2 - $1 )) -le $3 ]; }
for point in "10 0" "50 2" "99 3"; do
  set -- $point
  read -r r g b < <(pixel "$1" "$2")
  if ! near "$r" $((2 * $1)) 8 || ! near "$g" $((8 * $2)) 4 || ! near "$b" 64 8; then
    echo "the strip's pixel ($1, $2) shows ($r, $g, $b)"
    exit 1
  fi
done
for point in "120 160" "239 319" "0 10"; do
  set -- $point
  read -r r g b < <(pixel "$1" "$2")
  [ "$r $g $b" = "0 0 0" ] || { echo "the map colour at ($1, $2) shows ($r, $g, $b)"; exit 1; }
done

# (On a loaded machine a click can be lost: it is made again, up to five
# times, and a program that outlives them all fails the test rather than
# leaving it waiting.)
for _ in $(seq 5); do
  xdotool mousemove --window "$window" 120 200 click 1 2> /dev/null || window=$(wait_for_window "$qob_pid")
  for _ in $(seq 40); do kill -0 "$qob_pid" 2> /dev/null || break 2; sleep 0.05; done
done
if kill -0 "$qob_pid" 2> /dev/null; then
  echo "five clicks did not end the game:"
  cat log.txt out.txt err.txt
  exit 1
fi
wait "$qob_pid"
rc=$?
qob_pid=""
grep -qx "tap" log.txt || { echo "the click did not reach the game's form:"; cat log.txt out.txt err.txt; exit 1; }
[ "$rc" = 0 ] || { echo "qob ended with status $rc"; cat err.txt; exit 1; }
echo "the game's screenshot equals the presented frame, its game area the headless run's, the strip over the map colour; the click ended the game"
