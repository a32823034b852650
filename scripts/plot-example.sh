#!/usr/bin/env bash
# Plots the temperature and the mole fractions of some species of a run
# against time (log scale) into a PNG beside the run's oska.plt. A run with
# liquid phases has liquid amounts among its species columns: its species
# are then plotted as amounts in mol.
# Usage: scripts/plot-example.sh <run-folder> [output.png] [species...]
#        (species default: H2 O2 H2O OH)
set -euo pipefail
if (($# < 1)); then
  echo "usage: $0 <run-folder> [output.png] [species...]" >&2
  exit 2
fi
folder=$1
png=${2:-$folder/oska.png}
shift $(($# >= 2 ? 2 : 1))
species=("$@")
((${#species[@]})) || species=(H2 O2 H2O OH)

plt=$folder/oska.plt
[ -s "$plt" ] || { echo "$0: no plot file $plt" >&2; exit 1; }
command -v gnuplot >/dev/null || { echo "$0: gnuplot is not installed (scripts/install-deps.sh)" >&2; exit 1; }

# The plot file is read by oska-plt (the project's plot-file reader): the
# one OSKA_PLT names, the one beside this script (installed together as
# oska-plot and oska-plt), the build folder's, or the one on the PATH.
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
tool=${OSKA_PLT:-}
for candidate in "$here/oska-plt" "$root/build/programs/oska-plt/oska-plt" "$(command -v oska-plt || true)"; do
  [ -n "$tool" ] && break
  [ -x "$candidate" ] && tool=$candidate
done
[ -n "$tool" ] || { echo "$0: oska-plt is not built (cmake --build build --target oska-plt) nor named by OSKA_PLT" >&2; exit 1; }
[ -x "$tool" ] || { echo "$0: $tool (OSKA_PLT) is not an executable program" >&2; exit 1; }

data=$(mktemp)
trap 'rm -f "$data"' EXIT

# Mole fractions of the gas species (their amounts over the gas amount);
# a run with liquid phases ("m_<phase>" columns) has liquid amounts among
# its species columns, whose amounts in mol are plotted instead. Records at
# t = 0 are left out (log scale).
info=$("$tool" info "$plt")
columns=()
if grep -q '^columns.* m_' <<<"$info"; then
  ylabel="amount / mol"
  columns=("${species[@]}")
else
  ylabel="mole fraction"
  for s in "${species[@]}"; do columns+=("x:$s"); done
fi
"$tool" table --after 0 "$plt" time T "${columns[@]}" >"$data"
[ -s "$data" ] || { echo "$0: no records after t = 0 in $plt" >&2; exit 1; }

# Time axis from 1e-4 of the end time (or the first record, if later).
read -r tmin tmax < <(awk 'NR == 1 { a = $1 } { b = $1 } END { lo = b * 1e-4; if (a > lo) lo = a; print lo, b }' "$data")

plots=""
for k in "${!species[@]}"; do
  plots+="${plots:+, }'$data' using 1:$((k + 3)) with lines linewidth 2 title '${species[$k]}'"
done

gnuplot <<EOF
set terminal pngcairo size 900,800 font ",11"
set output '$png'
set datafile separator whitespace
set logscale x
set xrange [$tmin:$tmax]
set format x "10^{%L}"
set grid
set multiplot layout 2,1 title "$(basename "$(cd "$folder" && pwd)"): temperature and species"
set ylabel "T / K"
unset xlabel
set key bottom right
plot '$data' using 1:2 with lines linewidth 2 linecolor rgb "red" title 'T'
set xlabel "time / s"
set ylabel "$ylabel"
set key top left
plot $plots
unset multiplot
EOF
echo "Plot: $png"
