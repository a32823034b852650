#!/usr/bin/env bash
# oska-plt on plot files of real runs, and the plot script that uses it.
# Usage: oska-plt.sh OSKA-PLT PLOTFILES-DIR SCRIPTS-DIR
set -euo pipefail
tool=$1 data=$2 scripts=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$("$tool" info "$data/liquid-co2.plt")" = "records 112
cut_off no
gas_species unknown
columns time Textern T CO2 N2 H2OL CO2L PRODL mass volume V_gas m_WATER Film_thick heat_flow" ] ||
  fail "info: $("$tool" info "$data/liquid-co2.plt")"

# Columns as stored; a mole fraction is the amount over the gas amounts.
[ "$("$tool" table "$data/h2o2-ignition.plt" time T H2 | head -1)" = "0 1100 0.003277752" ] || fail "table, first record"
[ "$("$tool" table --after 0 "$data/h2o2-ignition.plt" time | head -1)" = "1e-10" ] || fail "--after 0"
[ "$("$tool" table --after 0 "$data/h2o2-ignition.plt" time | wc -l)" -eq 70 ] || fail "--after 0: record count"
[ "$("$tool" table "$data/h2o2-ignition.plt" x:H2O | tail -1)" = "0.272609" ] || fail "mole fraction"
[ "$("$tool" results "$data/h2o2-ignition.plt" H2O)" = "ignition_time_T0_plus_400K_s,ignition_time_max_dTdt_s,t_end_s,T_final_K,x_H2O
8.893822e-05,8.880705e-05,0.0003,2684.628,0.272609" ] || fail "results: $("$tool" results "$data/h2o2-ignition.plt" H2O)"
# Killed before ignition: no rise, no fastest rise.
[ "$("$tool" results "$data/h2o2-killed.plt" | tail -1)" = ",,2.737655e-07,1100" ] || fail "results of the killed run"

for bad in "table $data/liquid-co2.plt x:CO2|oska-plt: $data/liquid-co2.plt: no gas species CO2 (gas species not known)" \
           "table $data/h2o2-ignition.plt OH2|oska-plt: $data/h2o2-ignition.plt: no column OH2" \
           "info $work/none.plt|oska-plt: $work/none.plt: cannot be opened"; do
  status=0
  message=$("$tool" ${bad%%|*} 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 1 ] && [ "$message" = "${bad#*|}" ] || fail "$bad: status $status, '$message'"
done

# A run folder with a species.map (an imported mechanism whose species were
# renamed): original names shown, either name accepted.
mkdir "$work/named" && cp "$data/h2o2-ignition.plt" "$work/named/oska.plt"
printf '# species.map\nWATER-VAPOUR H2O\n(Parens) OH\n' > "$work/named/species.map"
"$tool" info "$work/named/oska.plt" | grep -q '^columns time Textern T H2 H O O2 (Parens) WATER-VAPOUR HO2 H2O2 AR N2 mass' ||
  fail "info with species.map: $("$tool" info "$work/named/oska.plt")"
[ "$("$tool" table "$work/named/oska.plt" x:WATER-VAPOUR x:H2O '(Parens)' OH | tail -1)" = \
  "$("$tool" table "$data/h2o2-ignition.plt" x:H2O x:H2O OH OH | tail -1)" ] || fail "table with either name"
[ "$("$tool" results "$work/named/oska.plt" H2O '(Parens)' | head -1)" = "ignition_time_T0_plus_400K_s,ignition_time_max_dTdt_s,t_end_s,T_final_K,x_WATER-VAPOUR,x_(Parens)" ] ||
  fail "results with species.map"
printf 'WATER-VAPOUR\n' > "$work/named/species.map"
status=0
message=$("$tool" info "$work/named/oska.plt" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] && [ "$message" = "oska-plt: $work/named/species.map line 1: a line needs two names, ORIGINAL NATIVE, not 1 (WATER-VAPOUR)" ] ||
  fail "malformed species.map: status $status, '$message'"

# The plot script on a run folder, through this oska-plt.
mkdir "$work/run" && cp "$data/h2o2-ignition.plt" "$work/run/oska.plt"
OSKA_PLT=$tool "$scripts/plot-example.sh" "$work/run" "$work/run.png" H2 OH >/dev/null
[ "$(head -c 4 "$work/run.png" | tail -c 3)" = PNG ] || fail "plot-example.sh made no PNG"
echo "oska-plt: all checks passed"
