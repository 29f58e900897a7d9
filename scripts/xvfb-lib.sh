# Sourced by the window tests: starts a private Xvfb on a display number the
# server picks itself (so tests running side by side never share one), sets
# DISPLAY, `display` and `xpid`, and stops the server and removes "$work" on
# exit (stop_private_xvfb, for a script's own exit trap to call as well).
# Needs "$work" (a private temporary folder) to be set first.
#   start_private_xvfb <width>x<height>x<depth>
# Exits 77 (skipped) only when no X server can be started here.
stop_private_xvfb() {
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
start_private_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display-number" >"$work/xvfb.log" 2>&1 &
  xpid=$!
  trap stop_private_xvfb EXIT
  for _ in $(seq 1 100); do
    [ -s "$work/display-number" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number="$(tr -dc '0-9' <"$work/display-number" 2>/dev/null)"
  if [ -z "$number" ]; then
    echo "SKIP: Xvfb did not start"
    cat "$work/xvfb.log"
    exit 77
  fi
  display=":$number"
  export DISPLAY="$display"
}
