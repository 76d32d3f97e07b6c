#!/bin/bash
# tests/engine/loop/signal_end_test.sh QOB WORK
# SIGTERM ends qob wherever its program is: in a game loop, the message
# loop, a delay, a modal dialog or a loop of its own, headless and in the
# screen window on an X server of its own (Xvfb). Each program opens a form
# first (so that the window is up) and writes "ready" to ready.txt (a box
# would wait in the window) just before it waits;
# then it gets SIGTERM and must be gone within a generous bound, ended by
# that signal (status 143), not left to take it as a request to close its
# windows, which a program that is not looking at its messages never sees.
set -u
QOB=$1
WORK=$2
SUPPORT=$(cd "$(dirname "$0")/../../support" && pwd)
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
. "$SUPPORT/xvfb.sh"
# A program left running at exit has had its SIGTERM: KILL ends it.
qob_kill_signal=KILL
require_tools Xvfb

cat > game.qob << 'QOB'
FUNC ongame(w$, m$, a$, b$)
  RETURN(1);
END;
PROC MAIN
  form$ = newform("Game", "GameForm", 0);
  g_init(form$, &ongame, 240, 320, 0, 20, 30, 0);
  f$ = fopen("ready.txt", "w");
  writestring(f$, "ready");
  fclose(f$);
  g_mainloop(-1);
  showmessage("the loop ended");
END;
QOB
cat > forms.qob << 'QOB'
FUNC WINMAIN
  form$ = newform("Form", "PlainForm", 0);
  f$ = fopen("ready.txt", "w");
  writestring(f$, "ready");
  fclose(f$);
  RETURN(1);
END;
QOB
cat > delay.qob << 'QOB'
PROC MAIN
  form$ = newform("Form", "DelayForm", 0);
  f$ = fopen("ready.txt", "w");
  writestring(f$, "ready");
  fclose(f$);
  delay(600000);
  showmessage("the delay ended");
END;
QOB
cat > modal.qob << 'QOB'
FUNC ondlg(w$, m$, a$, b$)
  RETURN(1);
END;
FUNC WINMAIN
  form$ = newform("Form", "ModalForm", 0);
  dlg$ = newdlg("Modal", "ModalDialog", &ondlg, 160, 80);
  f$ = fopen("ready.txt", "w");
  writestring(f$, "ready");
  fclose(f$);
  showmessage("the dialog ended: ", showmodal(dlg$, 0, 0));
  RETURN(0);
END;
QOB
cat > busy.qob << 'QOB'
PROC MAIN
  form$ = newform("Form", "BusyForm", 0);
  f$ = fopen("ready.txt", "w");
  writestring(f$, "ready");
  fclose(f$);
  n$ = 0;
  WHILE (1)
    n$++;
  END;
END;
QOB

failures=0
# run <label> <program>: qob runs the program in the environment as set.
run() {
  local label=$1 program=$2
  rm -f out.txt err.txt ready.txt
  QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" "$QOB" "$program" > out.txt 2> err.txt &
  qob_pid=$!
  for _ in $(seq 600); do grep -q ready ready.txt 2> /dev/null && break; sleep 0.05; done
  if ! grep -q ready ready.txt 2> /dev/null; then
    echo "$label: the program did not get ready"; cat out.txt err.txt
    kill -KILL "$qob_pid" 2> /dev/null; wait "$qob_pid" 2> /dev/null; qob_pid=""
    failures=$((failures + 1)); return
  fi
  kill -TERM "$qob_pid"
  for _ in $(seq 400); do kill -0 "$qob_pid" 2> /dev/null || break; sleep 0.05; done
  if kill -0 "$qob_pid" 2> /dev/null; then
    echo "$label: still running 20 s after SIGTERM"
    kill -KILL "$qob_pid" 2> /dev/null; wait "$qob_pid" 2> /dev/null; qob_pid=""
    failures=$((failures + 1)); return
  fi
  wait "$qob_pid"
  local rc=$?
  qob_pid=""
  if [ "$rc" != 143 ]; then
    echo "$label: ended with status $rc, not by SIGTERM (143)"; cat out.txt err.txt
    failures=$((failures + 1)); return
  fi
  echo "$label: ended by SIGTERM"
}

unset QOB_INPUT QOB_SCREEN QOB_SCALE QOB_SCREEN_FRAME
export QOB_HEADLESS=1
# Headless a form with nothing to wait for is closed at once, so the message
# loop and the dialog wait only in the window.
for program in game delay busy; do run "headless $program" "$program.qob"; done

start_xvfb
unset QOB_HEADLESS
for program in game forms delay modal busy; do run "window $program" "$program.qob"; done

[ "$failures" = 0 ] || { echo "$failures run(s) did not end by SIGTERM"; exit 1; }
