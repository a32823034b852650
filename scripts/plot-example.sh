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

data=$(mktemp)
trap 'rm -f "$data"' EXIT

# Columns of oska.plt: time, Textern, T, the gas and liquid amounts, "mass",
# ..., an "m_<phase>" column per liquid phase, ... Mole fractions are the
# amounts over the gas amount; records at t = 0 are left out (log scale).
liquids=$(sed -n 3p "$plt" | tr '\t' '\n' | grep -c '^ *m_' || true)
ylabel="mole fraction"
((liquids == 0)) || ylabel="amount / mol"
awk -F'\t' -v wanted="${species[*]}" -v amounts="$liquids" '
  function trim(s) { gsub(/^ +| +$/, "", s); return s }
  NR == 3 {
    for (c = 1; c <= NF; ++c) name[trim($c)] = c
    if (!("time" in name) || !("T" in name) || !("mass" in name)) { print "not an oska plot file" > "/dev/stderr"; exit 1 }
    first = name["T"] + 1; last = name["mass"] - 1
    n = split(wanted, sp, " ")
    for (k = 1; k <= n; ++k) if (!(sp[k] in name) || name[sp[k]] < first || name[sp[k]] > last) {
      print "no species " sp[k] " in the plot file" > "/dev/stderr"; exit 1
    }
    next
  }
  NR > 3 && $1 + 0 > 0 {
    total = 0
    for (c = first; c <= last; ++c) total += $c
    line = ($1 + 0) " " ($name["T"] + 0)
    for (k = 1; k <= n; ++k) line = line " " (amounts > 0 ? $name[sp[k]] + 0 : total > 0 ? $name[sp[k]] / total : 0)
    print line
  }' "$plt" >"$data"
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
