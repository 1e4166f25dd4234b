#!/bin/sh
# Starts the real program under Xvfb and reads the window titles the X server holds (WM_NAME and
# _NET_WM_NAME, what a window manager shows): the viewer opened by `--preview DIR --type low`
# must be titled exactly as the viewer names it, with nothing appended; so must the viewer opened
# by `orvane-gui FILE.vd` (the folder converted by ORVANE_CLI) and the main window. At scale 2 the
# viewer fits the screen.
# Usage: x11_title_test.sh ORVANE_GUI EXAMPLE_FOLDER CAPTION ORVANE_CLI
# Exit code 77 (skipped) when xvfb-run or xprop is not installed.
set -eu
program="$1"
folder="$2"
caption="$3"
cli="$4"

for tool in xvfb-run xprop xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool not installed"; exit 77; }
done

if [ -z "${ORVANE_UNDER_XVFB:-}" ]; then
  ORVANE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" sh "$0" "$@"
fi

unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

# The window id of the top-level window named exactly $1, waiting up to 20 seconds for it.
window_named() {
  for _ in $(seq 1 100); do
    id="$(xwininfo -name "$1" 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')"
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  echo "no window named \"$1\"; the windows are:" >&2
  xwininfo -root -tree >&2 || true
  return 1
}

# The text of property $2 of window $1.
property() {
  xprop -id "$1" "$2" | sed -n 's/^[^=]* = "\(.*\)"$/\1/p'
}

expect_titles() {
  id="$(window_named "$1")" || return 1
  for name in WM_NAME _NET_WM_NAME; do
    seen="$(property "$id" "$name")"
    if [ "$seen" != "$1" ]; then
      echo "FAIL: $name is \"$seen\", expected \"$1\"" >&2
      return 1
    fi
    echo "ok: $name = \"$seen\""
  done
}

status=0
"$program" --preview "$folder" --type low &
viewer=$!
expect_titles "Orvane viewer - $folder (Low)" || status=1
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$cli" convert "$folder" --type low --output "$work/walker.vd" >/dev/null
"$program" "$work/walker.vd" &
viewer=$!
expect_titles "Orvane viewer - walker.vd" || status=1
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true

# At scale 2 the screen is 640 x 512 of the viewer's pixels, smaller than its design: the window
# still fits the screen (its controls scroll).
QT_SCALE_FACTOR=2 "$program" --preview "$folder" --type low &
viewer=$!
if id="$(window_named "Orvane viewer - $folder (Low)")"; then
  sleep 1
  width="$(xwininfo -id "$id" | sed -n 's/^ *Width: //p')"
  height="$(xwininfo -id "$id" | sed -n 's/^ *Height: //p')"
  if [ "$width" -gt 1280 ] || [ "$height" -gt 1024 ]; then
    echo "FAIL: at scale 2 the viewer is $width x $height, larger than the 1280 x 1024 screen" >&2
    status=1
  else
    echo "ok: at scale 2 the viewer is $width x $height"
  fi
else
  status=1
fi
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true

"$program" &
main=$!
expect_titles "$caption" || status=1
kill "$main" 2>/dev/null || true
wait "$main" 2>/dev/null || true
exit "$status"
