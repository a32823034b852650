#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed programs
# from a folder outside the checkout, with a PATH that holds only the
# system's folders: the programs and the plotting scripts must find what
# they need beside themselves.
#
#   scripts/check-install.sh BUILD-FOLDER EXAMPLES-FOLDER
#
# Exit status 0 when every check passes, 1 with the failed check named.
set -euo pipefail
(($# == 2)) || { echo "usage: $0 BUILD-FOLDER EXAMPLES-FOLDER" >&2; exit 2; }
build=$(realpath "$1")
examples=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.txt" || fail "cmake --install failed"
bin=$prefix/bin
for program in oska oska-import oska-sweep oska-plt oska-plot oska-plot-columns; do
  [ -x "$bin/$program" ] || fail "$bin/$program was not installed"
done

export PATH=/usr/local/bin:/usr/bin:/bin
cp -r "$examples/h2o2" "$work/run"
cd "$work/run"
"$bin/oska" > stdout.txt 2> stderr.txt || fail "the installed oska ended with status $? in $work/run"
grep -q '^end_state = completed' oska.summary || fail "the installed oska did not complete the h2o2 run"
"$bin/oska-plt" info oska.plt | grep -q '^records' || fail "the installed oska-plt cannot read oska.plt"
"$bin/oska-import" --help > /dev/null || fail "the installed oska-import --help failed"
if command -v gnuplot > /dev/null; then
  # oska-plot reads the plot file through the oska-plt beside it.
  "$bin/oska-plot" . h2o2.png H2 O2 H2O > /dev/null || fail "the installed oska-plot failed"
  [ -s h2o2.png ] || fail "the installed oska-plot wrote no picture"
  "$bin/oska-plot-columns" . columns.png T H2O > /dev/null || fail "the installed oska-plot-columns failed"
  [ -s columns.png ] || fail "the installed oska-plot-columns wrote no picture"
fi
if command -v parallel > /dev/null; then
  # oska-sweep finds the oska beside it.
  printf 'T0,phi\n1200,1\n' > table.csv
  "$bin/oska-sweep" run "$examples/sweep-h2-ignition/template" table.csv sweep > sweep.txt 2>&1 ||
    fail "the installed oska-sweep failed: $(tail -3 sweep.txt)"
  grep -q '^1,1200,1,ok,0,' sweep/summary.csv || fail "the installed oska-sweep's row did not run"
fi
echo "check-install: the installed programs run from $work/run"
