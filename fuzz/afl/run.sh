#!/bin/bash
# Runs the AFL++ campaigns against the reactor program, each with one
# afl-fuzz instance.
#
#   fuzz/afl/run.sh [campaign|all] [executions]
#
# campaign: inp, thermdata, moldata, gasmech, surfmech (default: all, in this
# order); executions: per campaign (default 2000000). The environment variable
# OSKA_AFL_SECONDS also limits each campaign's time; OSKA_AFL_JOBS is the
# number of campaigns run at the same time (default 1). Results go to
# build-afl/campaigns/<campaign>/ (afl/ holds afl-fuzz's output with
# fuzzer_stats, crashes/ and hangs/; work/ is the program's working folder).
# A campaign that has run before is resumed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${OSKA_AFL_BUILD:-$root/build-afl}
campaign=${1:-all}
executions=${2:-2000000}
seconds=${OSKA_AFL_SECONDS:-0}
jobs=${OSKA_AFL_JOBS:-1}

"$here/setup.sh"

examples=$root/examples
# Each campaign mutates one file; the others stay valid. The surface
# campaign uses the Pt/CH4 set, the others the H2/O2 set; every oska.inp ends
# its temperature profile at t = 0, so that a run stops after its start-up.
prepare() {
  local name=$1 work=$2
  mkdir -p "$work"
  case $name in
    inp)
      cp "$examples/pt-ch4/thermdata" "$examples/pt-ch4/moldata" "$examples/pt-ch4/ptch4.surf" \
         "$examples/h2o2/h2o2.mech" "$work/"
      target=oska.inp dict=inp.dict ;;
    thermdata|moldata|gasmech)
      cp "$examples/h2o2/thermdata" "$examples/h2o2/moldata" "$examples/h2o2/h2o2.mech" "$work/"
      cp "$here/seeds/inp/h2o2.inp" "$work/oska.inp"
      dict=data.dict
      case $name in
        thermdata) target=thermdata ;; moldata) target=moldata ;; gasmech) target=h2o2.mech ;;
      esac ;;
    surfmech)
      # The Pt/CH4 input and data cut down to the 21 species the surface
      # mechanism uses: a third less work per execution.
      cp "$here/fixed/surfmech/thermdata" "$here/fixed/surfmech/moldata" "$here/fixed/surfmech/oska.inp" \
         "$examples/pt-ch4/ptch4.surf" "$work/"
      target=ptch4.surf dict=data.dict ;;
    *) echo "unknown campaign: $name" >&2; exit 2 ;;
  esac
}

run_campaign() {
  local name=$1
  local dir=$build/campaigns/$name
  local target dict
  prepare "$name" "$dir/work"
  local input=("-i" "$here/seeds/$name")
  if [ -d "$dir/afl/default/queue" ]; then input=("-i" "-"); fi
  local limits=("-E" "$executions")
  if [ "$seconds" != 0 ]; then limits+=("-V" "$seconds"); fi
  local limit=""
  if [ "$seconds" != 0 ]; then limit=" (time limit ${seconds}s)"; fi
  echo "== campaign $name: $target, up to $executions executions$limit"
  # The program reads its files from its working folder, so afl-fuzz runs
  # there and writes each test case over the mutated file.
  (cd "$dir/work" &&
    AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
    OPENBLAS_NUM_THREADS=1 \
    ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:malloc_context_size=0:allocator_may_return_null=1 \
    UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
    afl-fuzz "${input[@]}" -o "$dir/afl" -f "$target" -x "$here/dict/$dict" \
      -m none "${limits[@]}" -- "$build/oska_afl" > "$dir/afl-fuzz.log" 2>&1) || true
  report "$name"
}

report() {
  local stats=$build/campaigns/$1/afl/default/fuzzer_stats
  [ -f "$stats" ] || { echo "   no fuzzer_stats (see $build/campaigns/$1/afl-fuzz.log)"; return; }
  grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs|bitmap_cvg) ' "$stats" |
    sed 's/^/   /'
}

if [ "$campaign" = all ]; then
  all=(inp thermdata moldata gasmech surfmech)
  mkdir -p "$build/campaigns"
  if [ "$jobs" -le 1 ]; then
    for c in "${all[@]}"; do run_campaign "$c"; done
  else
    for c in "${all[@]}"; do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
      run_campaign "$c" > "$build/campaigns/$c.report" &
    done
    wait
    for c in "${all[@]}"; do cat "$build/campaigns/$c.report"; done
  fi
else
  run_campaign "$campaign"
fi
