#!/usr/bin/env bash
# Runs two oska binaries on the same inputs and compares what they write,
# byte for byte (the summary and the standard streams without the lines
# of the time taken): the bundled examples (h2o2, pt-ch4, liquid-co2,
# psr-h2-air) and the data sets gri30, h2o2, pt-ch4 and ndodecane, each
# under `integrator limex` (the default) and `integrator bdf`. Prints one
# line per run and output file (same / DIFFERENT / missing) and exits 1
# when anything differs.
#
#   scripts/compare-runs.sh OLD NEW
#
# DATA (default ../shared/data next to the checkout) holds the data sets;
# RUNS (default a temporary folder) receives the run folders, old/ and new/
# side by side. CASES (default: all of the above) names the runs as
# examples/<name> or data/<name>; VARIANTS (default "limex bdf") the
# integrators.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD NEW (two oska binaries)" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
data=${DATA:-$root/../shared/data}
runs=${RUNS:-$(mktemp -d)}
for bin in "$1" "$2"; do
  [ -x "$bin" ] || { echo "$bin: no such program" >&2; exit 2; }
done
old=$(realpath "$1")
new=$(realpath "$2")
read -r -a cases <<< "${CASES:-examples/h2o2 examples/pt-ch4 examples/liquid-co2 examples/psr-h2-air data/gri30 data/h2o2 data/pt-ch4 data/ndodecane}"
read -r -a variants <<< "${VARIANTS:-limex bdf}"

source_of() {  # case name -> its input folder
  case $1 in
    examples/*) echo "$root/$1" ;;
    data/*) echo "$data/${1#data/}" ;;
    *) echo "unknown case $1 (examples/<name> or data/<name>)" >&2; exit 2 ;;
  esac
}

# What is compared of an output file: the plot file, the CSV copy and the
# exit status byte for byte; the summary and the standard streams without
# the lines that report the time taken (wall_time_s).
comparable() {
  case $(basename "$1") in
    oska.summary | stdout.txt | stderr.txt) grep -v -E 'wall_time|cpu_time' "$1" || true ;;
    *) cat "$1" ;;
  esac
}

status=0
for name in "${cases[@]}"; do
  src=$(source_of "$name")
  [ -f "$src/oska.inp" ] || { echo "$name: no oska.inp in $src" >&2; exit 2; }
  for variant in "${variants[@]}"; do
    for side in old new; do
      dir=$runs/$side/${name//\//-}-$variant
      rm -rf "$dir"
      mkdir -p "$(dirname "$dir")"
      cp -r "$src" "$dir"
      case $variant in
        limex) ;;
        bdf) sed -i 's|^</OSKA>|  integrator bdf\n</OSKA>|' "$dir/oska.inp" ;;
        *) echo "unknown variant $variant" >&2; exit 2 ;;
      esac
      bin=$old
      [ $side = new ] && bin=$new
      ( cd "$dir" && "$bin" > stdout.txt 2> stderr.txt; echo $? > exit.txt ) || true
    done
    a=$runs/old/${name//\//-}-$variant
    b=$runs/new/${name//\//-}-$variant
    for file in oska.plt oska.csv exit.txt oska.summary stdout.txt stderr.txt; do
      if [ ! -e "$a/$file" ] && [ ! -e "$b/$file" ]; then continue; fi
      if [ ! -e "$a/$file" ] || [ ! -e "$b/$file" ]; then
        result=missing
      elif cmp -s <(comparable "$a/$file") <(comparable "$b/$file"); then
        result=same
      else
        result=DIFFERENT
      fi
      printf '%-22s %-6s %-13s %s\n' "$name" "$variant" "$file" "$result"
      [ "$result" = same ] || status=1
    done
  done
done
echo "run folders: $runs"
exit $status
