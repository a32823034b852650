#!/usr/bin/env bash
# The Slurm path against a real single-node Slurm started for this test
# (slurm-local.sh) with a MaxArraySize of 4, so that array indices 1 to 3
# are all an array can have:
#  - 7 rows in tasks of 2 rows make 4 tasks, split into two arrays that
#    sbatch accepts, throttled; collected afterwards, each summary line
#    equals the one of the same grid run through GNU parallel, the wall
#    times aside;
#  - written again, the scripts cover only the rows left;
#  - a task ended by scancel is recorded as killed;
#  - a task killed at its time limit is listed in failures.txt with that
#    reason, and the rest of its rows stay to run.
# Exits 77 (skipped) with the reason when Slurm cannot start on this machine.
# Usage: sweep-slurm.sh OSKA-SWEEP OSKA OSKA-PLT EXAMPLES-DIR
set -euo pipefail
sweep_tool=$1 oska=$2 examples=$4
here=$(cd "$(dirname "$0")" && pwd)
template=$examples/sweep-h2-ignition/template
work=$(mktemp -d)
slurm=$work/slurm
jobs=()
cleanup() {
  for job in "${jobs[@]}"; do scancel "$job" 2>/dev/null || true; done
  "$here/slurm-local.sh" stop "$slurm"
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }
wait_for() {  # wait_for SECONDS TEST...: polls TEST every 0.2 s
  local limit=$(($1 * 5)); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.2; done
  return 1
}

status=0
"$here/slurm-local.sh" start "$slurm" 4 || status=$?
[ "$status" -eq 0 ] || exit "$status"
export SLURM_CONF=$slurm/slurm.conf PATH=$PATH:/usr/sbin

# A stand-in for a long run that sleeps until it is ended.
printf '#!/bin/sh\necho started\nexec sleep 600\n' >long-run.sh && chmod +x long-run.sh

# The time limit first: Slurm's smallest is a minute, so this task is
# submitted now and checked at the end. Its two rows form one task; the
# first is killed at the limit, the second never starts.
printf 'T0,phi\n1100,1\n1200,1\n' >two.csv
"$sweep_tool" slurm "$template" two.csv limited --rows-per-task 2 --sbatch --time=1 --oska "$work/long-run.sh" >/dev/null
jobs+=("$(sbatch --parsable limited/sweep.sbatch)")

printf 'T0,phi\n1100,1\n1200,1\n1100,2\n1200,2\n1150,1\n1150,2\n1250,1\n' >table.csv
"$sweep_tool" slurm "$template" table.csv array --rows-per-task 2 --throttle 2 --species H2O --oska "$oska" >submit.txt
expected="7 rows to run in 4 array tasks of up to 2 rows; MaxArraySize 4 (scontrol show config): 2 job arrays
Submit with:   sbatch $work/array/sweep-1.sbatch
               sbatch $work/array/sweep-2.sbatch
When done:     oska-sweep collect $work/array"
[ "$(cat submit.txt)" = "$expected" ] || fail "submit text: $(cat submit.txt)"
[ "$(cat array/slurm/tasks-1.txt | tr '\n' ' ')" = "1-2 3-4 5-6 7 " ] || fail "tasks: $(cat array/slurm/tasks-1.txt)"
grep -q '^#SBATCH --array=1-3%2$' array/sweep-1.sbatch || fail "array line: $(grep array= array/sweep-1.sbatch)"
grep -q '^#SBATCH --array=1%2$' array/sweep-2.sbatch || fail "array line: $(grep array= array/sweep-2.sbatch)"
sbatch --wait array/sweep-1.sbatch >/dev/null &
first=$!
sbatch --wait array/sweep-2.sbatch >/dev/null || fail "sbatch: the second array did not end well"
wait "$first" || fail "sbatch: the first array did not end well"
status=0
"$sweep_tool" collect array 2>collect.err >/dev/null || status=$?
[ "$status" -eq 0 ] || fail "collect: exit status $status: $(cat collect.err)"
grep -q "runs: 7 done, 0 failed, 0 left" collect.err || fail "collect: $(cat collect.err)"
grep -q '^slurm_task [0-9]*_1$' array/cases/0007/run.status || fail "row 7's task: $(cat array/cases/0007/run.status)"

"$sweep_tool" run "$template" table.csv local --species H2O --oska "$oska" 2>/dev/null
diff <(sed "s/,[^,]*,[^,]*$//" array/summary.csv) <(sed "s/,[^,]*,[^,]*$//" local/summary.csv) ||
  fail "Slurm and parallel summaries differ"

# Nothing is left to submit; with a row to run again only that row is.
status=0
"$sweep_tool" slurm "$template" table.csv array --oska "$oska" >/dev/null 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q "every row has run; nothing to submit" err.txt || fail "resubmit: $(cat err.txt)"
sed -i 's/^state ok$/state interrupted/' array/cases/0003/run.status
"$sweep_tool" slurm "$template" table.csv array --oska "$oska" >/dev/null
[ ! -e array/sweep-1.sbatch ] || fail "the scripts of the earlier set are left"
grep -q '^#SBATCH --array=1$' array/sweep.sbatch || fail "rerun array line: $(grep array= array/sweep.sbatch)"
[ "$(cat array/slurm/tasks-2.txt)" = 3 ] || fail "rerun tasks: $(cat array/slurm/tasks-2.txt)"

# A task that scancel ends is recorded as killed with the signal.
printf 'T0,phi\n1100,1\n' >one.csv
"$sweep_tool" slurm "$template" one.csv cancelled --oska "$work/long-run.sh" >/dev/null
job=$(sbatch --parsable cancelled/sweep.sbatch)
jobs+=("$job")
wait_for 60 grep -q started cancelled/cases/0001/output.txt || fail "the cancelled task did not start"
scancel "$job"
wait_for 60 grep -qx 'state killed' cancelled/cases/0001/run.status || fail "no killed state after scancel"
status=0
"$sweep_tool" collect cancelled >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "collect after scancel: exit status $status"
grep -q '^1,1100,1,killed,15,' cancelled/summary.csv || fail "cancelled task: $(cat cancelled/summary.csv)"
grep -q '^row 1 (.*): killed by signal 15 (Slurm task [0-9]*_1)$' cancelled/failures.txt ||
  fail "failures.txt: $(cat cancelled/failures.txt)"
grep -q 'output.txt | started' cancelled/failures.txt || fail "failures.txt: $(cat cancelled/failures.txt)"

# The task at its time limit (a minute, and Slurm looks every half minute).
wait_for 150 grep -qx 'state killed' limited/cases/0001/run.status || fail "the task was not ended at its time limit"
# Slurm ends the job after its kill wait (30 s) and its own timer passes;
# on a loaded machine (a sanitizer build beside other tests) that takes longer.
wait_for 120 test -z "$(squeue -h -j "${jobs[0]}" 2>/dev/null)" || fail "the timed-out task does not end"
status=0
"$sweep_tool" collect limited >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "collect after the time limit: exit status $status"
line=$(head -1 limited/failures.txt)
[[ "$line" =~ ^row\ 1\ \(.*\):\ killed\ by\ signal\ 15\ at\ the\ time\ limit\ of\ Slurm\ task\ ([0-9]+_1)\ \($work/limited/slurm/([0-9]+_1).out\)$ ]] ||
  fail "failures.txt: $(cat limited/failures.txt)"
grep -q '^2,1200,1,not run,' limited/summary.csv || fail "the row after the killed one: $(cat limited/summary.csv)"
echo "sweep through Slurm: all checks passed"
