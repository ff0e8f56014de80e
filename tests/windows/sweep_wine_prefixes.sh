#!/bin/sh
# sweep_wine_prefixes.sh FOLDER: ends the Wine server of every prefix under FOLDER, and with it
# every program and service of the prefix, removes what is in FOLDER, and fails naming any
# process of those prefixes still there.
#
# The Linux-side Wine tests keep their temporary folders, prefixes included, under FOLDER (their
# TMPDIR), and each prefix's server stays until told to end: a test killed by its time-out
# cannot end it. This runs before those tests (for a run that was interrupted) and after them.
set -u
folder=$1
mkdir -p "$folder"
# Processes whose environment names a prefix under FOLDER (a server keeps its starter's).
left() {
  for environ in /proc/[0-9]*/environ; do
    tr '\0' '\n' <"$environ" 2>/dev/null | grep -q "^WINEPREFIX=$folder/" &&
      basename "$(dirname "$environ")"
  done
}
if command -v wineserver >/dev/null; then
  find "$folder" -mindepth 2 -maxdepth 3 -name system.reg 2>/dev/null | while read -r registry; do
    WINEPREFIX=$(dirname "$registry") wineserver -k 2>/dev/null
  done
  # Each server ends its programs as it goes; give them the time to.
  tries=0
  while [ -n "$(left)" ] && [ "$tries" -lt 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
fi
rm -rf "${folder:?}"/* "$folder"/.[!.]* 2>/dev/null
status=0
for pid in $(left); do
  echo "still running for a prefix under $folder: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  kill -9 "$pid" 2>/dev/null
  status=1
done
exit "$status"
