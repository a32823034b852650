#!/usr/bin/env bash
# A small grid of the H2/air ignition example through GNU parallel:
#  - --help and -h print the usage;
#  - every summary line equals the oska.summary of a single run of its row,
#    made by hand from the template and the row's DEFINE lines;
#  - a sweep run or collected again keeps its species, and says so;
#  - a row with a bad value fails with exit status 1 and is listed with the
#    last lines of its output, and the other rows still run;
#  - an interrupted sweep resumes: finished rows are not run again;
#  - a sweep stopped by SIGTERM stops parallel and every run, records the
#    running rows as interrupted and writes the summary;
#  - a time limit kills runs, which are recorded as killed;
#  - --plot draws a PNG;
#  - on a terminal the tool shows runs done, failed and left.
# Usage: sweep-parallel.sh OSKA-SWEEP OSKA OSKA-PLT EXAMPLES-DIR
set -euo pipefail
sweep_tool=$1 oska=$2 plt_tool=$3 examples=$4
command -v parallel >/dev/null || { echo "GNU parallel is not installed (scripts/install-deps.sh)"; exit 1; }
template=$examples/sweep-h2-ignition/template
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAILED: $*" >&2; exit 1; }

# The usage on standard output, exit status 0, wherever the option stands.
for args in "--help" "-h" "run --help" "collect x -h"; do
  status=0
  # shellcheck disable=SC2086
  "$sweep_tool" $args >help.txt 2>help.err || status=$?
  [ "$status" -eq 0 ] && [ ! -s help.err ] && head -1 help.txt | grep -q '^usage: oska-sweep run TEMPLATE' ||
    fail "$args: status $status, $(head -2 help.txt help.err)"
done
[ ! -e x ] || fail "collect -h made a folder"

# Refused before anything runs: a template that does not include the
# variables, a sweep folder inside the template.
mkdir bare && cp "$template"/* bare/ && sed -i '/INCLUDE sweep.def/d' bare/oska.inp
printf 'T0,phi\n1100,1\n' >one.csv
for case in "bare one.csv out|$work/bare/oska.inp: does not read the variables of a row; add the line {INCLUDE sweep.def} before their first use" \
            "$template one.csv $template/out|$template/out: lies inside the template folder, whose files every case copies"; do
  status=0
  read -r t c o <<<"${case%%|*}"
  message=$("$sweep_tool" run "$t" "$c" "$o" --oska "$oska" 2>&1) || status=$?
  [ "$status" -eq 1 ] && [ "$message" = "oska-sweep: ${case#*|}" ] || fail "refusal: status $status, '$message'"
  [ ! -e "$o" ] || fail "$o made although refused"
done

# 2 x 2 grid and a row whose phi is not a number.
cat >table.csv <<'CSV'
T0,phi
1100,1
1200,1
1100,2
1200,2
1150,"rich"
CSV

status=0
"$sweep_tool" run "$template" table.csv grid -j 2 --species H2O,OH --oska "$oska" \
  --plot ignition_time_T0_plus_400K_s,1000/T0,phi --log-y 2>run.err || status=$?
cat run.err
[ "$status" -eq 2 ] || fail "exit status $status of a sweep with a failed row, not 2"
grep -q "runs: 4 done, 1 failed, 0 left" run.err || fail "no final count line"

# Each line of the summary against the oska.summary of a single run of the
# same row; a species it does not list (it lists the largest five) against
# the last record of the single run's plot file. The wall times differ.
header=$(head -1 grid/summary.csv)
[ "$header" = "row,T0,phi,state,exit,ignition_time_T0_plus_400K_s,ignition_time_max_dTdt_s,max_dTdt_K_per_s,t_end_s,T_final_K,x_H2O,x_OH,steps,wall_time_s,elapsed_s" ] ||
  fail "summary header: $header"
row=0
tail -n +2 table.csv | while IFS=, read -r T0 phi; do
  row=$((row + 1))
  line=$(sed -n "$((row + 1))p" grid/summary.csv)
  [ "$row" -eq 5 ] && continue
  mkdir "single$row"
  cp -r "$template"/. "single$row"/
  printf '{DEFINE T0 %s}\n{DEFINE phi %s}\n' "$T0" "$phi" >"single$row/sweep.def"
  (cd "single$row" && "$oska" >out.txt 2>err.txt)
  key() { sed -n "s/^$1 = //p" "single$row/oska.summary"; }
  fraction() {
    local listed
    listed=$(key "x_$1")
    if [ -n "$listed" ]; then echo "$listed"; return; fi
    "$plt_tool" table "single$row/oska.plt" "x:$1" | tail -1 | awk '{ printf "%.6g\n", $1 }'
  }
  expected="$row,$T0,$phi,ok,0,$(key ignition_time_T0_plus_400K_s),$(key ignition_time_max_dTdt_s),$(key max_dTdt_K_per_s)"
  expected+=",$(key t_end_s),$(key T_final_K),$(fraction H2O),$(fraction OH),$(key steps)"
  [ "${line%,*,*}" = "$expected" ] || fail "row $row: summary '${line%,*,*}', single run '$expected'"
  cmp -s "single$row/oska.plt" "grid/cases/000$row/oska.plt" || fail "row $row: plot files differ"
done
line5=$(sed -n 6p grid/summary.csv)
[ "$line5" = '5,1150,rich,failed,1,,,,,,,,,,'"${line5##*,}" ] || fail "row 5: $line5"
grep -q '^row 5 (.*cases/0005): exit status 1$' grid/failures.txt || fail "failures.txt: $(cat grid/failures.txt)"
grep -q 'output.txt | .*Variable does not contain numeric expression' grid/failures.txt ||
  fail "failures.txt lacks the run's last lines: $(cat grid/failures.txt)"
[ "$(head -c 4 grid/ignition_time_T0_plus_400K_s.png | tail -c 3)" = PNG ] || fail "no PNG picture"
# The picture's data: one block per phi, 1000/T0 rising, the failed row left out.
t11=$(awk -F, '$1 == 1 { print $6 }' grid/summary.csv) t21=$(awk -F, '$1 == 2 { print $6 }' grid/summary.csv)
[ "$(grep -v '^$' grid/plot.dat | head -3 | tr '\n' '|')" = "# phi = 1|0.8333333333 $t21|0.9090909091 $t11|" ] ||
  fail "plot data: $(head -4 grid/plot.dat)"
[ "$(grep -c '^# phi = ' grid/plot.dat)" -eq 2 ] || fail "plot data blocks: $(grep '^#' grid/plot.dat)"

# Run or collected again without --species, the sweep keeps its species and
# says so; a new choice replaces them.
"$sweep_tool" run "$template" table.csv grid --oska "$oska" >again.out 2>/dev/null || true
[ "$(cat again.out)" = "oska-sweep: kept from the earlier run of $work/grid: --species H2O,OH (give an option again to change it)" ] ||
  fail "rerun without --species: $(cat again.out)"
head -1 grid/summary.csv | grep -q ',x_H2O,x_OH,steps,' || fail "species dropped: $(head -1 grid/summary.csv)"
"$sweep_tool" collect grid --species OH >again.out 2>/dev/null || true
[ ! -s again.out ] && head -1 grid/summary.csv | grep -q ',T_final_K,x_OH,steps,' || fail "new species: $(head -1 grid/summary.csv)"
"$sweep_tool" collect grid >again.out 2>/dev/null || true
[ "$(cat again.out)" = "oska-sweep: kept from the earlier run of $work/grid: --species OH (give the option again to change it)" ] ||
  fail "collect without --species: $(cat again.out)"
head -1 grid/summary.csv | grep -q ',T_final_K,x_OH,steps,' || fail "species dropped: $(head -1 grid/summary.csv)"

# Runs done, failed and left: redrawn on a terminal, only the final count
# elsewhere. Run again, the finished grid has only its failed row to run.
! grep -q $'\r' run.err || fail "a progress line went to a file"
script -qec "'$sweep_tool' run '$template' table.csv grid --retry-failed --oska '$oska'" /dev/null >tty.txt || true
grep -aq $'\rruns: 4 done, 1 failed, 0 left\e\[K' tty.txt || fail "no progress line on a terminal: $(cat -v tty.txt)"

# Interrupt a sweep after its first rows, then resume it.
seq 1000 25 1175 | sed 's/$/,1/' | sed '1i T0,phi' >long.csv
setsid "$sweep_tool" run "$template" long.csv long -j 1 --oska "$oska" 2>/dev/null &
leader=$!
for _ in $(seq 600); do
  [ -f long/joblog ] && [ "$(wc -l <long/joblog)" -ge 3 ] && break
  sleep 0.05
done
kill -INT -- "-$leader" 2>/dev/null || true
wait "$leader" || true
ended=$(grep -l -E '^state (ok|failed|killed)$' long/cases/*/run.status | wc -l)
[ "$ended" -ge 2 ] && [ "$ended" -lt 8 ] || fail "$ended rows ended before the interruption (wanted 2 to 7)"
# (an if, so that a last row not yet ended does not fail the substitution)
before=$(for f in long/cases/*/run.status; do if grep -q '^state ok$' "$f"; then echo "$f $(stat -c %Y.%y "$f")"; fi; done)
"$sweep_tool" run "$template" long.csv long -j 2 --oska "$oska" 2>resume.err || true
after=$(for f in $(echo "$before" | cut -d' ' -f1); do echo "$f $(stat -c %Y.%y "$f")"; done)
[ "$before" = "$after" ] || fail "rows finished before the interruption ran again"
grep -q "runs: 8 done, 0 failed, 0 left" resume.err || fail "resume did not finish: $(cat resume.err)"
[ "$(tail -n +2 long/joblog | cut -f1 | sort -n | uniq -d)" = "" ] || fail "a row appears twice in the job log"

# Runs held to steps of 1 ns (minutes of work) for the stop and the time
# limit below: an ignition of the template itself takes some 20 ms.
mkdir slow && cp "$template"/* slow/ && sed -i 's|^  rtol .*|&\n  h_max 1.0E-9 [s]|' slow/oska.inp
grep -q '^  h_max 1.0E-9 \[s\]$' slow/oska.inp || fail "no step limit in the slow template"

# SIGTERM to the sweep alone (as kill or a batch system sends it) reaches
# parallel and both runs; the sweep waits for them, records them as
# interrupted and writes the summary. No process of the sweep is left.
head -5 table.csv >four.csv
"$sweep_tool" run slow four.csv stopped -j 2 --oska "$oska" >/dev/null 2>stop.err &
sweep=$!
for _ in $(seq 600); do
  [ "$(cat stopped/cases/000[12]/run.status 2>/dev/null | grep -c '^state running$')" -eq 2 ] &&
    [ -s stopped/cases/0001/output.txt ] && [ -s stopped/cases/0002/output.txt ] && break
  sleep 0.05
done
kill -TERM "$sweep"
status=0
wait "$sweep" || status=$?
[ "$status" -eq 2 ] || fail "exit status $status of a stopped sweep"
left=$(for p in /proc/[0-9]*; do
  if readlink "$p/cwd" 2>/dev/null | grep -q "^$work/stopped" || tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q "$work/stopped"; then
    echo "${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline")"
  fi
done)
[ -z "$left" ] || fail "processes left after the stop: $left"
grep -q "^oska-sweep: stopped by SIGTERM; rows that were running are recorded as interrupted" stop.err ||
  fail "no word of the stop: $(cat stop.err)"
grep -q "runs: 0 done, 0 failed, 4 left" stop.err || fail "stopped sweep's count: $(cat stop.err)"
[ "$(cut -d, -f1-5 stopped/summary.csv | tail -n +2 | tr '\n' '|')" = "1,1100,1,interrupted,15|2,1200,1,interrupted,15|3,1100,2,not run,|4,1200,2,not run,|" ] ||
  fail "summary of the stopped sweep: $(cat stopped/summary.csv)"

# A time limit no run can meet: every one is killed, none stops the others.
# The row with the bad value may end with its input error before the limit
# strikes.
status=0
"$sweep_tool" run slow table.csv limited -j 2 --timeout 0.001 --oska "$oska" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "exit status $status with killed runs"
[ "$(grep -c '^[1-4],.*,killed,9,' limited/summary.csv)" -eq 4 ] || fail "killed runs: $(cat limited/summary.csv)"
grep -q -E '^5,1150,rich,(killed,9|failed,1),' limited/summary.csv || fail "row 5: $(cat limited/summary.csv)"
grep -q '^row 3 .*: killed by signal 9$' limited/failures.txt || fail "failures.txt: $(cat limited/failures.txt)"
echo "sweep through GNU parallel: all checks passed"
