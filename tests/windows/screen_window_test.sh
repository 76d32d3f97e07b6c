#!/bin/bash
# tests/windows/screen_window_test.sh QOB WORK
# The screen window on a real X server: starts Xvfb on a free display, runs
# qob with a titled form, takes a screenshot of its window from outside
# (xwd, converted by ImageMagick), and compares it pixel for pixel with the
# frame qob presented (QOB_SCREEN_FRAME); then a click sent by xdotool must
# reach the form as a tap at the right client point, and qob must end with
# status 0. A second program is used from the keyboard: a mixed text typed
# by xdotool must arrive in an edit exactly, a dialog shown a second time
# must be on the screen as it was the first time, and a label hidden and a
# button destroyed must leave the form's white where they were.
set -u
QOB=$1
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1

for tool in Xvfb xwd xdotool convert compare; do
  command -v "$tool" > /dev/null || { echo "missing $tool (scripts/install-deps)"; exit 1; }
done

# Xvfb picks a free display itself and writes its number when it is ready:
# tests of other build trees may start servers at the same moment.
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
unset QOB_HEADLESS QOB_INPUT QOB_SCREEN QOB_SCALE

cat > shot.qob << 'QOB'
FORCELINK FUNC onform(w$, m$, x$, y$)
  IF (m$ == 514)
    showmessage("tap ", y$ MOD 65536, " ", y$ DIV 65536);
    killapp(APPHANDLE$);
  END;
  RETURN(1);
END;

FUNC WINMAIN
  form$ = newform("Screenshot", "ShotForm", &onform);
  RETURN(1);
END;
QOB

QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_SCREEN_FRAME="$WORK/frame.png" \
  "$QOB" shot.qob > out.txt 2> err.txt &
qob_pid=$!

window=$(timeout 60 xdotool search --sync --name '^QOB$' | head -1)
[ -n "$window" ] || { echo "no screen window appeared"; cat err.txt; exit 1; }
# The frame settles: the file stops changing.
last=""
for _ in $(seq 100); do
  sleep 0.1
  [ -e frame.png ] || continue
  now=$(stat -c %Y.%s frame.png; md5sum < frame.png)
  [ "$now" = "$last" ] && break
  last=$now
done
[ -e frame.png ] || { echo "no frame was written"; exit 1; }

colours=$(convert frame.png -format %k info:)
[ "$colours" -ge 3 ] || { echo "the frame has $colours colours: no task bar, title and form"; exit 1; }
xwd -id "$window" -silent > shot.xwd || exit 1
convert shot.xwd shot.png || exit 1
differing=$(compare -metric AE shot.png frame.png null: 2>&1)
if [ "$differing" != "0" ]; then
  echo "the screenshot differs from the presented frame in $differing pixels"
  exit 1
fi

xdotool mousemove --window "$window" 120 200 click 1
for _ in $(seq 100); do kill -0 "$qob_pid" 2> /dev/null || break; sleep 0.05; done
wait "$qob_pid"
rc=$?
qob_pid=""
expected="tap 120 174"
if ! grep -qx "$expected" out.txt; then
  echo "expected the line \"$expected\"; got:"
  cat out.txt err.txt
  exit 1
fi
[ "$rc" = 0 ] || { echo "qob ended with status $rc"; cat err.txt; exit 1; }
echo "screenshot equals the presented frame; the click arrived as $expected"

# --- the keyboard, a dialog shown twice, controls taken away ---------------------

cat > keys.qob << 'QOB'
FORCELINK FUNC onform(w$, m$, wp$, lp$)
  IF (m$ == 256 AND wp$ == 27) killapp(APPHANDLE$); END;
  RETURN(1);
END;

FORCELINK FUNC ondlg(w$, m$, wp$, lp$)
  RETURN(1);
END;

FORCELINK FUNC onedit(w$, m$, wp$, lp$)
  GLOBAL(dlg$, label$, button$);
  IF (m$ == 256 AND wp$ == 13)
    showmessage("typed ", gettext(w$));
    showmessage("first ", showmodal(dlg$, 0, 0));
    showmessage("second ", showmodal(dlg$, 0, 0));
    showwindow(label$, 0);
    destroywindow(button$);
    showmessage("removed");
  END;
  RETURN(1);
END;

FUNC WINMAIN
  GLOBAL(dlg$, label$, button$);
  child$ = 1342177280;
  form$ = newform("Keys", "KeysForm", &onform);
  edit$ = newcontrol(100, "EDIT", &onedit, "", child$ + 8388608, form$, 10, 10, 200, 22);
  label$ = newcontrol(101, "STATIC", 0, "A label", child$, form$, 10, 40, 100, 20);
  button$ = newcontrol(102, "BUTTON", 0, "A button", child$, form$, 10, 70, 100, 24);
  dlg$ = newdlg("Again", "AgainDialog", &ondlg, 160, 80);
  note$ = newcontrol(103, "STATIC", 0, "Shown twice", child$, dlg$, 10, 8, 140, 20);
  ok$ = newcontrol(1, "BUTTON", 0, "OK", child$ + 1, dlg$, 10, 40, 60, 24);
  RETURN(1);
END;
QOB

# Waits until out.txt has the line; the frame settles after it.
wait_line() {
  for _ in $(seq 200); do grep -qxF "$1" out.txt && break; sleep 0.05; done
  grep -qxF "$1" out.txt || { echo "no line \"$1\"; got:"; cat out.txt err.txt; exit 1; }
}
settle() {
  local last="" now
  for _ in $(seq 100); do
    sleep 0.1
    now=$( { md5sum < frame.png; } 2> /dev/null)
    [ -n "$now" ] && [ "$now" = "$last" ] && break
    last=$now
  done
}
shot() {
  settle
  xwd -id "$window" -silent > "$1.xwd" && convert "$1.xwd" "$1.png" || exit 1
}
# A rectangle of a screenshot (WxH+X+Y) that holds nothing but white.
all_white() {
  local colours first
  colours=$(convert "$1" -crop "$2" +repage -format %k info:)
  first=$(convert "$1" -crop "$2" +repage -format '%[hex:p{0,0}]' info:)
  [ "$colours" = 1 ] && [ "$first" = FFFFFF ]
}

rm -f frame.png out.txt err.txt
QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_SCREEN_FRAME="$WORK/frame.png" \
  "$QOB" keys.qob > out.txt 2> err.txt &
qob_pid=$!
window=$(timeout 60 xdotool search --sync --name '^QOB$' | head -1)
[ -n "$window" ] || { echo "no screen window appeared for the second program"; cat err.txt; exit 1; }
settle
# The edit lies at client (10,10)-(210,32), the client 26 pixels down.
xdotool mousemove --window "$window" 60 46 click 1
# Keys go through the server as a keyboard's would (not sent to the window).
# The text keeps to the keyboard's own keys, shifted or not: xdotool types a
# character the keyboard lacks (an accented letter) on a key it maps for it
# for a moment, and a client reading the map after it is restored gets
# another character or none, whatever client it is. Accented letters from
# the desktop's text input are checked by the SDL layer's unit tests.
xdotool windowfocus --sync "$window"
typed='Ab!.-@x,Q?_(~'
xdotool type --delay 30 "$typed"
xdotool key Return
wait_line "typed $typed"

shot first
xdotool key Return
wait_line "first 1"
shot second
differing=$(compare -metric AE first.png second.png null: 2>&1)
[ "$differing" = 0 ] || { echo "the dialog shown again differs from its first showing in $differing pixels"; exit 1; }
xdotool key Return
wait_line "second 1"
wait_line "removed"
shot removed
# The label at client (10,40)-(110,60), the button at (10,70)-(110,94).
all_white removed.png 100x20+10+66 || { echo "the hidden label left something behind"; exit 1; }
all_white removed.png 100x24+10+96 || { echo "the destroyed button left something behind"; exit 1; }
xdotool key Escape
for _ in $(seq 100); do kill -0 "$qob_pid" 2> /dev/null || break; sleep 0.05; done
wait "$qob_pid"
rc=$?
qob_pid=""
[ "$rc" = 0 ] || { echo "the second program ended with status $rc"; cat err.txt; exit 1; }
echo "the typed text arrived whole; the dialog shown again is whole; the removed controls left the form's white"
