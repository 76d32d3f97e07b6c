#!/bin/bash
# tests/docs/game_window_test.sh QOB WORK
# The guide's whole game (docs/examples/tutorial/rocks4.qob) played as a
# person plays it in the screen window, on an X server of its own (Xvfb):
# clicks and keys from outside (xdotool) on the real clock, and what the
# window shows taken from outside (xwd) and read by an OCR tool (tesseract).
# The title screen must show the game's name; each line the game shows
# comes up as a message box that waits for its answer (Enter) and must read
# as the guide's line for it, with a time that grows from box to box; the
# game over screen must show its texts over the map colour with no sprite
# left; the last box's answer ends the program with status 0, and nothing
# goes to standard output.
#
# The play: a click starts the game; Space is held until a shot hits a rock
# (the ship stays in the middle, under the seventh rock's path); then the
# game is left alone until the tenth rock falls on the ship; a click on the
# game over screen ends the program. A box takes the keys while it is open:
# Space is let go only once the box has its answer, since a key let go
# before that never reaches the game, which would go on firing.
#
# The game ends its loop a minute after it starts: the screenshots are taken
# while it runs and read once it has ended. On a busy machine the screenshots
# alone can take longer than that minute: the copy played here has ten.
set -u
QOB=$1
WORK=$2
SUPPORT=$(cd "$(dirname "$0")/../support" && pwd)
SOURCE=$(cd "$(dirname "$0")/../../docs/examples/tutorial" && pwd)
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
. "$SUPPORT/xvfb.sh"

require_tools Xvfb xwd xdotool convert tesseract
# No auto-repeat: a key held while a box comes up must not press its button.
start_xvfb -r
unset QOB_HEADLESS QOB_INPUT QOB_SCREEN QOB_SCALE QOB_SCREEN_FRAME

cp "$SOURCE/rocks4.out" .
sed 's/g_mainloop(60000);/g_mainloop(600000);/' "$SOURCE/rocks4.qob" > rocks4.qob
grep -q 'g_mainloop(600000);' rocks4.qob || { echo "the guide's game has no loop of a minute any more"; exit 1; }
# The default font, which the game's texts are drawn in, from the application folder.
cp "$(dirname "$QOB")/Vgarom.fnt" .
QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_AUDIO=none QOB_AUDIO_PACE=0 \
  "$QOB" rocks4.qob > out.txt 2> err.txt &
qob_pid=$!
window=$(wait_for_window "$qob_pid")
[ -n "$window" ] || { echo "no screen window appeared"; cat err.txt; exit 1; }

# Also from a command substitution: the message goes to standard error.
fail() {
  { echo "$1"; cat err.txt; } >&2
  exit 1
}
# shot NAME: the window as the X server shows it, in NAME.png.
shot() {
  shoot_window "$1.xwd" "$qob_pid" && convert "$1.xwd" "$1.png" || fail "no screenshot of the window"
}
# The count of white pixels in a screenshot: a box's face is white, and the
# game draws nothing white but the thin strokes of its texts.
white_pixels() {
  convert "$1" -fill black +opaque white -format '%[fx:int(mean * w * h + 0.5)]' info:
}
# wait_for NAME TEST: takes screenshots (NAME.png) until TEST NAME.png holds.
wait_for() {
  for _ in $(seq 600); do
    shot "$1"
    "$2" "$1.png" && return 0
    kill -0 "$qob_pid" 2> /dev/null || fail "$1: the program ended while waiting for $2"
    sleep 0.1
  done
  fail "$1: $2 did not come within a minute"
}
box_shown() { [ "$(white_pixels "$1")" -gt 3000 ]; }
no_box() { ! box_shown "$1"; }
texts_shown() {
  local white
  white=$(white_pixels "$1")
  [ "$white" -gt 100 ] && [ "$white" -le 3000 ]
}
# Nothing on the screen but white and the map colour, dark blue (0, 0, 64
# in 8-bit channels, shown through 5-6-5 bits as 0, 0, 66).
texts_alone() {
  texts_shown "$1" &&
    [ "$(convert "$1" -fill black -opaque white -opaque '#000042' -format '%[fx:int(maxima * 255)]' info:)" = 0 ]
}
click() { xdotool mousemove --window "$window" 120 160 click 1; }

# --- the play ----------------------------------------------------------------

wait_for title texts_shown
# The window found first may be one the program's start has replaced since
# (see shoot_window); the one that shows the title takes the focus and the
# clicks.
window=$(wait_for_window "$qob_pid")
[ -n "$window" ] || fail "the window went away after its title"
xdotool windowfocus --sync "$window" || fail "the window does not take the focus"
click
wait_for start box_shown
xdotool key Return
wait_for playing no_box
# Space held: the seventh rock falls where the shots fly.
xdotool keydown space
wait_for hit box_shown
xdotool key Return keyup space
wait_for after_hit no_box
# Left alone, the tenth rock reaches the ship.
wait_for over box_shown
xdotool key Return
# The game over screen once the burst of the ship's particles is over.
wait_for game_over texts_alone
click
wait_for end box_shown
xdotool key Return
for _ in $(seq 100); do kill -0 "$qob_pid" 2> /dev/null || break; sleep 0.1; done
kill -0 "$qob_pid" 2> /dev/null && fail "the program did not end after its last box"
wait "$qob_pid"
rc=$?
qob_pid=""
[ "$rc" = 0 ] || fail "qob ended with status $rc"
[ -s out.txt ] && fail "the boxes went to standard output too: $(cat out.txt)"

# --- what the screenshots show --------------------------------------------------

# The text that the OCR tool reads in a part of a screenshot (WxH+X+Y),
# dark on light (or light on dark with "negate"), as one line.
read_text() {
  local picture=$1 area=$2 negate=${3:-}
  convert "$picture" -crop "$area" +repage ${negate:+-negate} -colorspace gray -filter point -resize 400% \
    "$picture.text.png" || fail "cannot prepare $picture for reading"
  OMP_THREAD_LIMIT=1 tesseract "$picture.text.png" - --psm 6 2> /dev/null | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}
# The smallest rectangle (WxH+X+Y) around what is left of a colour in a
# picture once strokes up to 6 pixels thick are worn away, grown back by as
# much; nothing when nothing is left.
face_of() {
  local found
  found=$(convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -morphology Erode Square:3 -format '%@' info:)
  [[ $found =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] || return 0
  echo "$((BASH_REMATCH[1] + 6)) $((BASH_REMATCH[2] + 6)) $((BASH_REMATCH[3] - 3)) $((BASH_REMATCH[4] - 3))"
}
# The text of the box in a screenshot, then the label of its button: the
# box's face is white and its button's face grey (the game's texts are thin
# strokes).
read_box() {
  local face button fw fh fx fy bw bh bx by
  face=$(face_of "$1" white)
  [ -n "$face" ] || fail "$1: no box"
  read -r fw fh fx fy <<< "$face"
  convert "$1" -crop "${fw}x${fh}+${fx}+${fy}" +repage "$1.face.png" || fail "cannot cut the box out of $1"
  button=$(face_of "$1.face.png" '#C0C0C0')
  [ -n "$button" ] || fail "$1: no button in the box"
  read -r bw bh bx by <<< "$button"
  echo "$(read_text "$1" "${fw}x$((by - 2))+${fx}+${fy}") | $(read_text "$1.face.png" "${bw}x${bh}+${bx}+${by}")"
}
# check_box NAME LINE: the box in NAME.png reads as the guide's line LINE
# (its time left out) with its OK button; prints the box's time.
check_box() {
  local text expected
  text=$(read_box "$1.png")
  expected=$(sed -n "$2p" rocks4.out | sed 's/^[0-9]*: //')
  [[ $text =~ ^([0-9]+):\ (.*)\ \|\ OK$ ]] && [ "${BASH_REMATCH[2]}" = "$expected" ] ||
    fail "$1: the box reads \"$text\", not \"<time>: $expected | OK\""
  echo "${BASH_REMATCH[1]}"
}
# check_screen NAME TEXT: the screen's two lines of text (white on the map
# colour, in the middle of the screen) in NAME.png read TEXT.
check_screen() {
  local text
  text=$(read_text "$1.png" 240x80+0+100 negate)
  [ "$text" = "$2" ] || fail "$1: the screen reads \"$text\", not \"$2\""
}

check_screen title "ROCK RAIN tap to start"
start=$(check_box start 1) || exit 1
hit=$(check_box hit 2) || exit 1
over=$(check_box over 3) || exit 1
check_screen game_over "GAME OVER 10 points, tap to end"
end=$(check_box end 4) || exit 1
[ "$start" -lt "$hit" ] && [ "$hit" -lt "$over" ] && [ "$over" -lt "$end" ] ||
  fail "the boxes' times do not grow: $start, $hit, $over, $end"
echo "the guide's game played in the screen window: its title, its four boxes ($start, $hit, $over, $end) and its game over screen read from screenshots"
