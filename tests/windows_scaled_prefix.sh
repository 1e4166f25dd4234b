#!/usr/bin/env bash
# windows_scaled_prefix.sh DIR: prepares (once) the Wine prefix DIR/wineprefix for the Win32
# tests of a small screen at a large scale: a virtual desktop of 1280 x 800 pixels at 192 pixels
# per inch (twice the design's density), with the fonts of the usual test prefix.
source "$(dirname "$0")/../scripts/lib.sh"
dir="$1"
mkdir -p "$dir"
use_wine_prefix "$dir"
marker="$WINEPREFIX/.orvane-scaled"
[ -f "$marker" ] && exit 0
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x800 /f >/dev/null
wineserver -w
touch "$marker"
