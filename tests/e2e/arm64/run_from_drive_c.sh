#!/usr/bin/env bash
# Runs one group of the ARM64 driver from the arm64 session's C: drive, where
# it is run by tools/wine-session (run DIR --arch arm64): qemu's -L takes an
# absolute path that also exists in the arm64 root (its /tmp, or a /usr
# folder) for the root's own file, so the driver and varnel.exe are copied
# under C:\ and named there, whatever folder the build is in.
#
#   run_from_drive_c.sh DRIVER VARNEL_EXE GROUP[.CASE]
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: run_from_drive_c.sh DRIVER VARNEL_EXE GROUP[.CASE]" >&2; exit 2; }
folder=e2e-arm64
mkdir -p "$WINEPREFIX/drive_c/$folder"
cp "$1" "$WINEPREFIX/drive_c/$folder/driver.exe"
cp "$2" "$WINEPREFIX/drive_c/$folder/varnel.exe"
exec wine "C:\\$folder\\driver.exe" "$3" "C:\\$folder\\varnel.exe"
