#!/usr/bin/env bash
# A small grid of the H2/air ignition example through GNU parallel:
#  - every summary line equals the results of a single run of its row, made
#    by hand from the template and the row's DEFINE lines;
#  - a row with a bad value fails with exit status 1 and is listed with the
#    last lines of its output, and the other rows still run;
#  - an interrupted sweep resumes: finished rows are not run again;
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
  --plot t_dT400,1000/T0,phi --log-y 2>run.err || status=$?
cat run.err
[ "$status" -eq 2 ] || fail "exit status $status of a sweep with a failed row, not 2"
grep -q "runs: 4 done, 1 failed, 0 left" run.err || fail "no final count line"

# Each line of the summary against a single run of the same row.
header=$(head -1 grid/summary.csv)
[ "$header" = "row,T0,phi,state,exit,t_dT400,t_max_dTdt,t_final,T_final,X_H2O,X_OH,steps,wall_s" ] ||
  fail "summary header: $header"
row=0
tail -n +2 table.csv | while IFS=, read -r T0 phi; do
  row=$((row + 1))
  line=$(sed -n "$((row + 1))p" grid/summary.csv)
  [ "$row" -eq 5 ] && continue
  mkdir "single$row"
  cp -r "$template"/. "single$row"/
  printf '{DEFINE T0 %s}\n{DEFINE phi %s}\n' "$T0" "$phi" >"single$row/sweep.def"
  (cd "single$row" && OSKA_STATISTICS=1 "$oska" >out.txt 2>err.txt)
  results=$("$plt_tool" results "single$row/oska.plt" H2O OH | tail -1)
  steps=$(sed -n 's/^oska: [0-9]* records, \([0-9]*\) steps.*/\1/p' "single$row/err.txt")
  [ -n "$steps" ] || fail "row $row: the single run printed no step count"
  expected="$row,$T0,$phi,ok,0,$results,$steps"
  [ "${line%,*}" = "$expected" ] || fail "row $row: summary '${line%,*}', single run '$expected'"
  cmp -s "single$row/oska.plt" "grid/cases/000$row/oska.plt" || fail "row $row: plot files differ"
done
line5=$(sed -n 6p grid/summary.csv)
[ "$line5" = '5,1150,rich,failed,1,,,,,,,,'"${line5##*,}" ] || fail "row 5: $line5"
grep -q '^row 5 (.*cases/0005): exit status 1$' grid/failures.txt || fail "failures.txt: $(cat grid/failures.txt)"
grep -q 'output.txt | .*Variable does not contain numeric expression' grid/failures.txt ||
  fail "failures.txt lacks the run's last lines: $(cat grid/failures.txt)"
[ "$(head -c 4 grid/t_dT400.png | tail -c 3)" = PNG ] || fail "no PNG picture"
# The picture's data: one block per phi, 1000/T0 rising, the failed row left out.
t11=$(awk -F, '$1 == 1 { print $6 }' grid/summary.csv) t21=$(awk -F, '$1 == 2 { print $6 }' grid/summary.csv)
[ "$(grep -v '^$' grid/plot.dat | head -3 | tr '\n' '|')" = "# phi = 1|0.8333333333 $t21|0.9090909091 $t11|" ] ||
  fail "plot data: $(head -4 grid/plot.dat)"
[ "$(grep -c '^# phi = ' grid/plot.dat)" -eq 2 ] || fail "plot data blocks: $(grep '^#' grid/plot.dat)"

# Runs done, failed and left: redrawn on a terminal, only the final count
# elsewhere. Run again, the finished grid has nothing left to run.
! grep -q $'\r' run.err || fail "a progress line went to a file"
script -qec "'$sweep_tool' run '$template' table.csv grid --oska '$oska'" /dev/null >tty.txt || true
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

# A time limit no run can meet: every one is killed, none stops the others.
# The runs are held to steps of 1 ns (minutes of work): an ignition of the
# template itself takes some 20 ms, which a limit of 1 ms sometimes missed.
# The row with the bad value may end with its input error before the limit
# strikes.
mkdir slow && cp "$template"/* slow/ && sed -i 's|^  rtol .*|&\n  h_max 1.0E-9 [s]|' slow/oska.inp
grep -q '^  h_max 1.0E-9 \[s\]$' slow/oska.inp || fail "no step limit in the slow template"
status=0
"$sweep_tool" run slow table.csv limited -j 2 --timeout 0.001 --oska "$oska" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "exit status $status with killed runs"
[ "$(grep -c '^[1-4],.*,killed,9,' limited/summary.csv)" -eq 4 ] || fail "killed runs: $(cat limited/summary.csv)"
grep -q -E '^5,1150,rich,(killed,9|failed,1),' limited/summary.csv || fail "row 5: $(cat limited/summary.csv)"
grep -q '^row 3 .*: killed by signal 9$' limited/failures.txt || fail "failures.txt: $(cat limited/failures.txt)"
echo "sweep through GNU parallel: all checks passed"
