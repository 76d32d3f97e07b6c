# tests/support/xvfb.sh
# Sourced by the tests that show the screen window on an X server of their
# own (Xvfb), after they have made their work folder the current one.
#
#   require_tools TOOL...   ends the test when a tool is missing
#   start_xvfb [ARG...]     starts the server (more Xvfb arguments may follow),
#                           exports DISPLAY; ends the test when it does not start
#   wait_for_window [PID]   prints the screen window's id once it is there;
#                           nothing after 60 s, or once the process PID ended
#   shoot_window FILE [PID] writes the screen window as the server shows it
#                           to FILE (xwd's format); fails when it can't
#
# At exit the program whose id the test keeps in qob_pid is ended (with the
# signal in qob_kill_signal, TERM unless the test sets another), then the
# server. The server's display number and log are display.txt and xvfb.log.

qob_pid=""
qob_kill_signal=TERM
xvfb_pid=""

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "missing $tool (scripts/install-deps)"; exit 1; }
  done
}

xvfb_cleanup() {
  [ -n "$qob_pid" ] && kill -"$qob_kill_signal" "$qob_pid" 2> /dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
  wait 2> /dev/null
}
trap xvfb_cleanup EXIT

# Xvfb picks a free display itself and writes its number when it is ready:
# tests of other build trees may start servers at the same moment. It never
# resets: by default a server resets each time its last client leaves, and
# drops a client that is connecting meanwhile. The tests' searches and
# screenshots are such short clients, and a program whose connection is
# dropped as it starts gets no screen window (on a busy machine the reset
# takes long enough for that to happen).
start_xvfb() {
  rm -f display.txt
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset "$@" > xvfb.log 2>&1 3> display.txt &
  xvfb_pid=$!
  local display=""
  for _ in $(seq 200); do
    [ -s display.txt ] && display=$(head -n 1 display.txt)
    [ -n "$display" ] && break
    sleep 0.05
  done
  [ -n "$display" ] || { echo "Xvfb did not start"; cat xvfb.log; exit 1; }
  export DISPLAY=":$display"
}

# A search can meet a window that goes away while it reads its name (the X
# error ends that search): it looks again until the screen window is there.
wait_for_window() {
  local pid=${1:-} window=""
  for _ in $(seq 600); do
    window=$(xdotool search --name '^QOB$' 2> /dev/null | head -1)
    [ -n "$window" ] && break
    [ -n "$pid" ] && ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.1
  done
  echo "$window"
}

# The window found first may be one the program's start has replaced since
# (the X error then ends xwd): the window is found again until xwd takes it.
shoot_window() {
  local file=$1 pid=${2:-} window
  for _ in $(seq 20); do
    window=$(wait_for_window "$pid")
    [ -n "$window" ] && xwd -id "$window" -silent > "$file" 2> xwd.txt && return 0
    sleep 0.2
  done
  cat xwd.txt 2> /dev/null
  return 1
}
