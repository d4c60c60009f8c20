#!/usr/bin/env bash
# The DPI awareness a process starts with under the installer's manifest,
# against the same program without it. Where the plain program starts unaware,
# the system reads manifests and the one with the manifest must start
# per-monitor V2 aware. Wine 8 starts every process per-monitor aware, manifest
# or not: then it cannot tell, which the test says, and it checks only that
# the manifest does not make the process less aware.
# Usage: manifest_dpi_test.sh WINE_RUN REPORT_WITH_MANIFEST.exe REPORT_PLAIN.exe
set -euo pipefail
wine_run=$1
with=$("$wine_run" "$2" | tr -d '\r')
plain=$("$wine_run" "$3" | tr -d '\r')
echo "with the manifest: $with; without: $plain"
case $plain in
unaware | system)
  [[ $with == per-monitor-v2 ]] || { echo "FAIL: the manifest gave $with" >&2; exit 1; }
  ;;
*)
  echo "this system starts every process $plain: it cannot tell what the manifest asks"
  [[ $with == per-monitor-v2 || $with == per-monitor ]] ||
    { echo "FAIL: the manifest gave $with" >&2; exit 1; }
  ;;
esac
