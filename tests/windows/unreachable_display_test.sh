#!/bin/bash
# tests/windows/unreachable_display_test.sh QOB WORK
# A display that cannot be reached (DISPLAY names a server that is not
# there): SDL then goes on to drivers that show nothing, where a screen
# window would be no one's to see and a program would wait for a user who
# cannot reach it. qob must say that it has no screen window and run
# headless: the program's form is closed once nothing can arrive, and qob
# ends with status 0.
set -u
QOB=$1
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
unset QOB_HEADLESS QOB_INPUT QOB_SCREEN QOB_SCALE QOB_SCREEN_FRAME WAYLAND_DISPLAY XDG_RUNTIME_DIR

cat > form.qob << 'QOB'
FUNC WINMAIN
  form$ = newform("Unseen", "UnseenForm", 0);
  RETURN(1);
END;
QOB

# No test starts a server on so high a display: Xvfb takes the lowest one free.
DISPLAY=:65000 QOB_ROOT="$WORK/" QOB_REGISTRY="$WORK/registry" timeout 120 "$QOB" form.qob > out.txt 2> err.txt
rc=$?
[ "$rc" = 0 ] || { echo "qob ended with status $rc"; cat err.txt; exit 1; }
grep -qx 'qob: no screen window (the display ":65000" cannot be reached); running headless' err.txt ||
  { echo "qob did not say that it runs headless:"; cat err.txt; exit 1; }
echo "an unreachable display: no screen window, said, and the program ran headless"
