#!/usr/bin/env bash
# Runs the worked examples of README.md and docs/ and prints the figures
# they quote: integrator counts (records, steps, model calls, Jacobians, LU
# factorisations), ignition times, final temperatures and mole fractions,
# and the importer's summary lines. Every worked figure in the manuals is
# one of these lines; run this after a change that may move them and
# compare.
#
#   scripts/readme-figures.sh [BUILD-FOLDER]
#
# BUILD-FOLDER (default build) holds programs/oska/oska and the other
# programs. DATA (default ../shared/data beside the checkout) holds gri30/
# and chemkin/; cases whose data are missing are skipped with a note.
# SWEEP=1 also runs the 24-case sweep example (about 10 s on two cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
data=${DATA:-$root/../shared/data}
oska=$build/programs/oska/oska
import=$build/programs/oska-import/oska-import
[ -x "$oska" ] || { echo "$0: no program $oska (cmake --build $build --target oska)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The summary keys a case reports, beside the integrator counts.
keys="end_state ignition_time_T0_plus_400K_s ignition_time_max_dTdt_s T_final_K"

# run NAME SOURCE-FOLDER [LINES-BEFORE-</OSKA> [SED-SCRIPT]]: copies the
# folder, adds the lines to its <OSKA> section, edits its oska.inp with the
# sed script, runs oska there and prints the figures.
# RUN_ENV holds further environment settings of the run (NAME=VALUE ...).
RUN_ENV=""
run() {
  local name=$1 source=$2 extra=${3:-} edit=${4:-} dir=$work/$1 status=0
  if [ ! -f "$source/oska.inp" ]; then
    echo "$name: skipped, no $source/oska.inp"
    return
  fi
  cp -r "$source" "$dir"
  [ -z "$extra" ] || sed -i "s|^</OSKA>|$extra\n</OSKA>|" "$dir/oska.inp"
  [ -z "$edit" ] || sed -i "$edit" "$dir/oska.inp"
  (cd "$dir" && env OSKA_STATISTICS=1 $RUN_ENV "$oska" > stdout.txt 2> stderr.txt) || status=$?
  echo "$name: exit $status; $(sed -n 's/^oska: //p' "$dir/stderr.txt")"
  if [ "$keys" = all ]; then  # the whole summary but the wall time, which varies
    grep -v '^wall_time_s' "$dir/oska.summary" | sed "s/^/$name:   /"
    return
  fi
  for key in $keys $(sed -n 's/^\(x_[^ ]*\|cov_[^ ]*\) = .*/\1/p' "$dir/oska.summary"); do
    sed -n "s/^$key = /$name:   $key = /p" "$dir/oska.summary"
  done
}

ex=$root/examples
keys=all run h2o2 "$ex/h2o2"
run h2o2-bdf "$ex/h2o2" '  integrator bdf\n  linear_solver dense'
run psr-h2-air "$ex/psr-h2-air"
run pt-ch4 "$ex/pt-ch4"
run liquid-co2 "$ex/liquid-co2"
# The integrator cases of docs/integrators.md: pt-ch4 with 5 % H2O in its
# gas, and the adiabatic wall that starts at the thermo data's common
# temperature of 1000 K, and 1 K beside it.
keys="end_state" run pt-ch4-h2o "$ex/pt-ch4" "" '/^ *CH4 0.05$/,/^ *AR 0.85$/c\    CH4 0.05 O2 0.10 H2O 0.05 AR 0.80'
adiabatic=$root/programs/oska/tests/data/pt-h2-o2-adiabatic
run pt-h2-o2-adiabatic "$adiabatic"
keys="end_state" run pt-h2-o2-adiabatic-999K "$adiabatic" "" 's/ 1000\.0 \[K\]/ 999.0 [K]/'
run gri30 "$data/gri30"
run gri30-bdf "$data/gri30" '  integrator bdf'

# The stirred tank filled with its adiabatic equilibrium, and its steady
# state solved directly: after the integration, and from the cold feed
# with the profile cut to its first entry.
run psr-h2-air-equilibrium "$ex/psr-h2-air" "" '0,/<\/FUEL-OXIDISER>/s|^ *</FUEL-OXIDISER>|    equilibrium HP\n  </FUEL-OXIDISER>|'
sed -n 's/^ *Equilibrium fill/psr-h2-air-equilibrium:   Equilibrium fill/p' "$work/psr-h2-air-equilibrium/stdout.txt"
keys="steady_state steady_residual_norm steady_newton_iterations steady_pseudo_transient_steps T_final_K" \
  run psr-h2-air-steady "$ex/psr-h2-air" '  steady yes'
keys="steady_state steady_pseudo_transient_steps T_final_K" run psr-h2-air-steady-cold "$ex/psr-h2-air" '  steady yes' \
  '/^ *1\.0 \[s\]  900\.0 \[K\]$/d'

# Rates of production of OH at ignition, and the hydrogen paths.
keys="rop_time_s rop_OH_net_mol_per_s rop_OH_produced_by rop_OH_consumed_by" \
  run h2o2-rop "$ex/h2o2" '  rop_times 8.9e-5 [s]\n  rop_species OH'
grep ',OH,' "$work/h2o2-rop/oska.rop.csv" | sed 's/^/h2o2-rop:   /'

# The same pt-ch4 run on the integrator's difference quotients.
keys="end_state" RUN_ENV=OSKA_DIFFERENCE_JACOBIAN=1 run pt-ch4-difference-jacobian "$ex/pt-ch4"

# The importer on the CHEMKIN test files, then a run of the imported
# hydrogen mechanism with the <OSKA> section of examples/h2o2 (argon in
# place of nitrogen, which the mechanism lacks).
chemkin=$data/chemkin
if [ -x "$import" ] && [ -d "$chemkin" ]; then
  (cd "$chemkin" && "$import" h2o2.inp -o "$work/import-h2o2") > "$work/import-h2o2.txt" 2>&1 || true
  echo "import h2o2.inp: $(tail -1 "$work/import-h2o2.txt")"
  (cd "$chemkin" && "$import" gri30.inp -t gri30_thermo.dat -r gri30_tran.dat -o "$work/import-gri30") \
    > "$work/import-gri30.txt" 2>&1 || true
  echo "import gri30.inp: $(tail -1 "$work/import-gri30.txt")"
  status=0
  (cd "$chemkin" && "$import" pdep-test.inp -o "$work/import-pdep") > "$work/import-pdep.txt" 2>&1 || status=$?
  echo "import pdep-test.inp: exit $status; $(grep -c '^REFUSED' "$work/import-pdep.txt") refused; $(tail -1 "$work/import-pdep.txt")"
  if [ -f "$work/import-h2o2/oska.inp" ]; then
    sed -i '/^<OSKA>/,$d' "$work/import-h2o2/oska.inp"
    sed -n '/^<OSKA>/,$p' "$ex/h2o2/oska.inp" | sed 's/ N2 / AR /' >> "$work/import-h2o2/oska.inp"
    run imported-h2o2 "$work/import-h2o2"
  fi
  for published in "$data"/published/*/; do
    [ -d "$published" ] || continue
    mech=$(ls "$published" | grep -iv 'therm\|tran\|readme' | head -1)
    thermo=$(ls "$published" | grep -i 'therm' | head -1)
    tran=$(ls "$published" | grep -i 'tran' | head -1)
    status=0
    (cd "$published" && "$import" "$mech" -t "$thermo" -r "$tran" -o "$work/published") > "$work/published.txt" 2>&1 ||
      status=$?
    echo "import $(basename "$published"): exit $status; $(head -1 "$work/published.txt")"
    status=0
    (cd "$published" && "$import" "$mech" -t "$thermo" -r "$tran" -o "$work/published" --permissive) \
      > "$work/published.txt" 2>&1 || status=$?
    echo "import $(basename "$published") --permissive: exit $status; $(tail -1 "$work/published.txt")"
    grep -A3 '^renamed' "$work/published.txt" | sed "s/^/import $(basename "$published"):   /" || true
  done
  # Stoichiometric C2H4/air at 1 atm and 1200 K on the imported USC Mech II.
  usc=$data/published/usc-mech-ii
  if [ -f "$usc/USC_Mech_ver_II.txt" ]; then
    "$import" "$usc/USC_Mech_ver_II.txt" -t "$usc/thermdat.txt" -r "$usc/trandat.txt" -o "$work/import-usc" \
      --permissive > /dev/null 2>&1 || true
    if [ -f "$work/import-usc/oska.inp" ]; then
      sed -i '/^<OSKA>/,$d' "$work/import-usc/oska.inp"
      printf '%s\n' '<OSKA>' '  p 101325.0 [Pa]' '  <T-PROFILE> 0.0 [s] 1200.0 [K] 0.01 [s] 1200.0 [K] </T-PROFILE>' \
        '  V_gas 0.001 [m3]' '  <GASPHASE> C2H4 0.065376 O2 0.196129 N2 0.738495 </GASPHASE>' \
        '  integrator bdf' '</OSKA>' >> "$work/import-usc/oska.inp"
      keys="end_state ignition_time_T0_plus_400K_s T_final_K steps" run usc-c2h4 "$work/import-usc"
    fi
  fi
else
  echo "import: skipped, no $import or no $chemkin"
fi

if [ "${SWEEP:-0}" = 1 ] && [ -x "$build/programs/oska-sweep/oska-sweep" ]; then
  "$build/programs/oska-sweep/oska-sweep" run "$ex/sweep-h2-ignition/template" "$ex/sweep-h2-ignition/table.csv" \
    "$work/sweep" --species H2O,OH --oska "$oska" > "$work/sweep.txt" 2>&1 || true
  echo "sweep-h2-ignition: $(grep -c ',ok,' "$work/sweep/summary.csv") of $(($(wc -l < "$work/sweep/summary.csv") - 1)) rows ok"
  sed -n '1p; /^11,/p; /^16,/p' "$work/sweep/summary.csv" | sed 's/^/sweep-h2-ignition:   /'
fi
