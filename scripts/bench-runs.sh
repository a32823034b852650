#!/usr/bin/env bash
# Whole-run benchmark: the GRI-Mech 3.0 ignition (stoichiometric CH4/air,
# 1400 K, 1 atm, 10 ms) and the 100-species n-dodecane ignition (1100 K,
# 1 atm, 10 ms), both adiabatic at the default tolerances. For every oska
# binary given (default: build/programs/oska/oska) and every run it prints
# the integrator counts, the CPU time and the time at which T passes
# T0 + 400 K.
#
#   scripts/bench-runs.sh [OSKA ...]
#
# DATA (default ../shared/data beside the checkout's top folder) holds gri30/,
# ndodecane/ and nheptane/; RUNS (default a temporary folder) receives the
# run folders. CASES (default "gri30 ndodecane") names the runs, nheptane
# (631 species, 1200 K, 5 ms) among them. VARIANTS (default "limex") names
# the integrators: limex, or bdf:<linear solver> (bdf:auto, bdf:dense,
# bdf:klu), added to each run's <OSKA> section. RTOLS (default: each
# input's own, 1e-6) names relative tolerances to run each case at, e.g.
#
#   CASES="gri30 ndodecane" VARIANTS="limex bdf:dense bdf:klu" RTOLS="1e-6 1e-8" scripts/bench-runs.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${DATA:-$root/../shared/data}
[ -d "$data/gri30" ] || { echo "$0: no $data/gri30: name the data folder with DATA=..." >&2; exit 1; }
runs=${RUNS:-$(mktemp -d)}
mkdir -p "$runs"
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=("$root/build/programs/oska/oska")
for i in "${!binaries[@]}"; do binaries[i]=$(realpath "${binaries[i]}"); done

prepare() {  # case folder
  local name=$1 dir=$runs/$1
  rm -rf "$dir"
  case $name in
    gri30)
      cp -r "$data/gri30" "$dir"
      # The benchmark run: T0 = 1400 K and an end time of 10 ms.
      sed -i 's/^\( *\)0\.0 \[s\]  1300\.0 \[K\]/\10.0 [s]  1400.0 [K]/; s/^\( *\)0\.03 \[s\]  1300\.0 \[K\]/\10.01 [s]  1400.0 [K]/' \
        "$dir/oska.inp"
      ;;
    ndodecane | nheptane) cp -r "$data/$name" "$dir" ;;
  esac
}

apply_variant() {  # case folder, variant
  case $2 in
    limex) ;;
    bdf:*) sed -i "s|^</OSKA>|  integrator bdf\n  linear_solver ${2#bdf:}\n</OSKA>|" "$1/oska.inp" ;;
    *) echo "unknown variant $2" >&2; exit 1 ;;
  esac
}

apply_rtol() {  # case folder, rtol ("input": the input's own)
  [ "$2" = input ] && return
  sed -i "/^ *rtol /d; s|^</OSKA>|  rtol $2\n</OSKA>|" "$1/oska.inp"
}

# Time at which T passes T0 + 400 K, interpolated linearly between records.
ignition_time() {
  awk -F'\t' 'NR == 3 { for (i = 1; i <= NF; i++) { gsub(/ /, "", $i); if ($i == "T") col = i } next }
              NR > 3 { t = $1 + 0; T = $col + 0
                       if (n == 0) { T0 = T; target = T0 + 400 }
                       if (n > 0 && T >= target) { printf "%.6e", tp + (t - tp) * (target - Tp) / (T - Tp); exit }
                       tp = t; Tp = T; n++ }' "$1/oska.plt"
}

read -r -a cases <<< "${CASES:-gri30 ndodecane}"
read -r -a variants <<< "${VARIANTS:-limex}"
read -r -a rtols <<< "${RTOLS:-input}"
printf '%-10s %-9s %6s %7s %9s %6s %7s %8s %12s  %s\n' run variant rtol steps calls jacs LUs cpu_s t_ign_s binary
for bin in "${binaries[@]}"; do
  for name in "${cases[@]}"; do
   for variant in "${variants[@]}"; do
   for rtol in "${rtols[@]}"; do
    prepare "$name"
    dir=$runs/$name
    apply_variant "$dir" "$variant"
    apply_rtol "$dir" "$rtol"
    ( cd "$dir" && OSKA_STATISTICS=1 /usr/bin/time -f 'cpu %U %S' "$bin" > stdout.txt 2> stderr.txt ) || true
    stats=$(grep '^oska:' "$dir/stderr.txt" || true)
    read -r steps calls jacs lus < <(echo "$stats" |
      sed -E 's/.* ([0-9]+) steps, ([0-9]+) model calls, ([0-9]+) Jacobians(, ([0-9]+) LU factorisations)?.*/\1 \2 \3 \5/')
    cpu=$(awk '/^cpu/ { printf "%.3f", $2 + $3 }' "$dir/stderr.txt")
    printf '%-10s %-9s %6s %7s %9s %6s %7s %8s %12s  %s\n' "$name" "$variant" "${rtol/input/-}" "$steps" "$calls" \
      "$jacs" "${lus:--}" "$cpu" "$(ignition_time "$dir")" "$bin"
   done
   done
  done
done
