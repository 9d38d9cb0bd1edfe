#!/bin/sh
# Starts ORU in the installation that holds this script (its SYS directory).
# When ORU ends with code 2 an application was chosen in its Applications
# pull-down: its batch file, a shell script, has been copied to
# SYS/ORUTEMP.BAT. Run it, then start ORU again. Any other code ends here.
#
#   sh SYS/ORU.SH [/C | /M]      ORU is the program named by $ORU, else "oru"
cd "$(dirname "$0")/.." || exit 1
oru="${ORU:-oru}"
while :; do
  "$oru" "$@"
  code=$?
  if [ "$code" -ne 2 ]; then
    exit "$code"
  fi
  if [ -f SYS/ORUTEMP.BAT ]; then
    sh SYS/ORUTEMP.BAT
  fi
done
