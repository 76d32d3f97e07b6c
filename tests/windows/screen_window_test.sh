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
SUPPORT=$(cd "$(dirname "$0")/../support" && pwd)
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
. "$SUPPORT/xvfb.sh"

require_tools Xvfb xwd xdotool convert compare
start_xvfb
unset QOB_HEADLESS QOB_INPUT QOB_SCREEN QOB_SCALE

cat > shot.qob << 'QOB'
FORCELINK FUNC say(t$)
  f$ = fopen("log.txt", "a");
  writestring(f$, t$);
  fclose(f$);
  RETURN(0);
END;

FORCELINK FUNC onform(w$, m$, x$, y$)
  IF (m$ == 514)
    say("tap " % (y$ MOD 65536) % " " % (y$ DIV 65536));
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

window=$(wait_for_window "$qob_pid")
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
shoot_window shot.xwd "$qob_pid" || exit 1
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
if ! grep -qx "$expected" log.txt; then
  echo "expected the line \"$expected\"; got:"
  cat log.txt out.txt err.txt
  exit 1
fi
[ "$rc" = 0 ] || { echo "qob ended with status $rc"; cat err.txt; exit 1; }
echo "screenshot equals the presented frame; the click arrived as $expected"

# --- the keyboard, a dialog shown twice, controls taken away ---------------------

cat > keys.qob << 'QOB'
FORCELINK FUNC say(t$)
  f$ = fopen("log.txt", "a");
  writestring(f$, t$);
  fclose(f$);
  RETURN(0);
END;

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
    say("typed " % gettext(w$));
    say("first " % showmodal(dlg$, 0, 0));
    say("second " % showmodal(dlg$, 0, 0));
    showwindow(label$, 0);
    destroywindow(button$);
    say("removed");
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

# Waits until the program's log has the line; the frame settles after it.
wait_line() {
  for _ in $(seq 200); do grep -qxF "$1" log.txt 2> /dev/null && break; sleep 0.05; done
  grep -qxF "$1" log.txt || { echo "no line \"$1\"; got:"; cat log.txt out.txt err.txt; exit 1; }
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
  shoot_window "$1.xwd" "$qob_pid" && convert "$1.xwd" "$1.png" || exit 1
}
# A rectangle of a screenshot (WxH+X+Y) that holds nothing but white.
all_white() {
  local colours first
  colours=$(convert "$1" -crop "$2" +repage -format %k info:)
  first=$(convert "$1" -crop "$2" +repage -format '%[hex:p{0,0}]' info:)
  [ "$colours" = 1 ] && [ "$first" = FFFFFF ]
}

rm -f frame.png out.txt err.txt log.txt
QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_SCREEN_FRAME="$WORK/frame.png" \
  "$QOB" keys.qob > out.txt 2> err.txt &
qob_pid=$!
window=$(wait_for_window "$qob_pid")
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

# --- the system's boxes ---------------------------------------------------------------

mkdir -p boxes/docs
printf 'a letter\n' > boxes/docs/letter.txt
printf 'read me\n' > boxes/readme.txt
cd boxes || exit 1
cat > boxes.qob << 'QOB'
FORCELINK FUNC say(t$)
  f$ = fopen("log.txt", "a");
  writestring(f$, t$);
  fclose(f$);
  RETURN(0);
END;

FORCELINK FUNC onform(w$, m$, wp$, lp$)
  IF (m$ == 513) say("form tapped"); END;
  IF (m$ == 258)
    c$ = chr(wp$);
    CASE (c$)
      "m":
        showmessage("A message box on the screen, with a text long enough to go on to a second line.");
        say("message closed");
      "e":
        say("error box");
        x$ = 0;
        x.nomethod();
        say("after the error");
      "g":
        say("open [" % getfile("Text files (*.txt)|*.txt|All files (*.*)|*.*|") % "]");
      "p":
        say("save [" % putfile("Text files (*.txt)|*.txt|") % "]");
      "k":
        say("still running");
    END;
  END;
  RETURN(1);
END;

FUNC WINMAIN
  form$ = newform("Boxes", "BoxForm", &onform);
  newcontrol(9, "STATIC", 0, "Keys: m e g p k", 1342177280, form$, 10, 10, 220, 16);
  RETURN(1);
END;
QOB

# The longest run of one colour along a line of a screenshot (a crop
# "WxH+X+Y" one pixel wide or high; field 1 counts along a row, 2 down a
# column), as its first and last place, or "-" when there is none (the last
# of equal runs): a box's buttons are grey faces on its white, a list's
# selected row is dark blue.
longest_run() {
  convert "$1" -crop "$2" +repage txt:- |
    awk -F'[,:]' -v colour="#$3" -v field="$4" 'NR > 1 {
        at = $field + 0
        if (index($0, colour)) {
          if (first == "" || at != last + 1) first = at
          last = at
          if (to == "" || at - first >= to - from) { from = first; to = at }
        }
      }
      END { if (to == "") print "-"; else print from, to }'
}
# The count of pixels of one colour in a screenshot.
colour_count() {
  convert "$1" txt:- | grep -c "$2"
}
click_at() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

rm -f frame.png out.txt err.txt log.txt
QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" QOB_SCREEN_FRAME="$WORK/boxes/frame.png" \
  "$QOB" boxes.qob > out.txt 2> err.txt &
qob_pid=$!
window=$(wait_for_window "$qob_pid")
[ -n "$window" ] || { echo "no screen window appeared for the boxes program"; cat err.txt; exit 1; }
xdotool windowfocus --sync "$window"
shot before
grep -q . out.txt && { echo "a box wrote to the terminal in a window:"; cat out.txt; exit 1; }

# Each screen with a box: the window shows what qob presented, the box is
# there, and the form is whole again once it goes.
box_shot() {
  shot "$1"
  differing=$(compare -metric AE "$1.png" frame.png null: 2>&1)
  [ "$differing" = 0 ] || { echo "$1: the screenshot differs from the presented frame in $differing pixels"; exit 1; }
  differing=$(compare -metric AE "$1.png" before.png null: 2>&1)
  [ "$differing" != 0 ] || { echo "$1: no box on the screen"; exit 1; }
}
form_whole() {
  shot "$1"
  differing=$(compare -metric AE "$1.png" before.png null: 2>&1)
  [ "$differing" = 0 ] || { echo "$1: the form differs from before the box in $differing pixels"; exit 1; }
}
# The middle row of a box's button that the column x crosses: the longest
# grey run of that column between the task bar and the form's menu bar.
button_row() {
  local run
  run=$(longest_run "$1" "1x260+$2+30" C0C0C0 2)
  [ "$run" != "-" ] || { echo "$1: no button at x $2 in the box"; exit 1; }
  set -- $run
  echo $(( 30 + ($1 + $2) / 2 ))
}

# A message box: Enter answers its OK; a tap on the form beside it reaches nothing.
xdotool key m
box_shot message
# The OK button is centred: x 95 lies on its face, beside its text.
row=$(button_row message.png 95)
click_at 3 300
xdotool key Return
wait_line "message closed"
grep -q "form tapped" log.txt && { echo "a tap beside the box reached the form"; exit 1; }
form_whole after_message
# Again, answered by a tap on its button.
xdotool key m
box_shot message_again
differing=$(compare -metric AE message.png message_again.png null: 2>&1)
[ "$differing" = 0 ] || { echo "the message box shown again differs in $differing pixels"; exit 1; }
click_at 120 "$row"
for _ in $(seq 100); do [ "$(grep -c 'message closed' log.txt)" = 2 ] && break; sleep 0.05; done
[ "$(grep -c 'message closed' log.txt)" = 2 ] || { echo "the tap on OK did not close the box"; cat log.txt; exit 1; }
form_whole after_tap

# The run-time error box, with its stop icon; OK (Enter) lets the program go on.
xdotool key e
wait_line "error box"
box_shot error
[ "$(colour_count error.png '#D00000')" -gt 50 ] || { echo "the error box shows no stop icon"; exit 1; }
grep -q '^QOB Runtime Error' err.txt && { echo "the error box went to the terminal"; cat err.txt; exit 1; }
xdotool key Return
form_whole after_error
grep -q "after the error" log.txt && { echo "the procedure went on after its error"; exit 1; }
xdotool key k
wait_line "still running"

# The open dialog: into the folder docs, then letter.txt, each by a double
# click on its row (Down selects it: the highlight shows where it is, below
# the dialog's caption, which has the same blue).
highlight_row() {
  local run
  run=$(longest_run "$1" 1x200+30+56 000080 2)
  [ "$run" != "-" ] || { echo "$1: no selected row in the list"; exit 1; }
  set -- $run
  echo $(( 56 + ($1 + $2) / 2 ))
}
xdotool key g
box_shot open
xdotool key Down Down
shot open_docs
y=$(highlight_row open_docs.png)
xdotool mousemove --window "$window" 30 "$y" click --repeat 2 --delay 60 1
settle
xdotool key Down Down
shot open_letter
differing=$(compare -metric AE open_docs.png open_letter.png null: 2>&1)
[ "$differing" != 0 ] || { echo "the double click did not open the folder"; exit 1; }
y=$(highlight_row open_letter.png)
xdotool mousemove --window "$window" 30 "$y" click --repeat 2 --delay 60 1
wait_line "open [$WORK/boxes/docs/letter.txt]"
form_whole after_open

# The save dialog, cancelled with Esc.
xdotool key p
box_shot save
xdotool key Escape
wait_line "save [0]"
form_whole after_save

# The error box once more: Cancel (a tap on the right-hand button) ends the program.
xdotool key e
for _ in $(seq 100); do [ "$(grep -c 'error box' log.txt)" = 2 ] && break; sleep 0.05; done
box_shot error_again
# OK and Cancel side by side, centred: the columns x 62 and 178 cross their
# faces beside their texts (OK's focus mark and default frame take a few of
# its rows).
row=$(button_row error_again.png 178)
ok_row=$(button_row error_again.png 62)
[ $(( ok_row - row )) -le 4 ] && [ $(( row - ok_row )) -le 4 ] ||
  { echo "the error box's two buttons are not in one row ($ok_row, $row)"; exit 1; }
click_at 178 "$row"
for _ in $(seq 100); do kill -0 "$qob_pid" 2> /dev/null || break; sleep 0.05; done
kill -0 "$qob_pid" 2> /dev/null && { echo "Cancel in the error box did not end the program"; exit 1; }
wait "$qob_pid"
rc=$?
qob_pid=""
[ "$rc" = 0 ] || { echo "the boxes program ended with status $rc"; cat err.txt; exit 1; }
echo "the message box, the error box and the file dialogs were on the screen and answered keys and clicks"
