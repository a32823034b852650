#!/usr/bin/env bash
# oska-paths on a small fixture whose fluxes are computed by hand (element
# O at 1e-4 s: O2 -> O 2, O2 -> OH 2 from O2 + H = OH + O at q = 2; O -> OH 1
# from O + H2 = OH + H at q = 1; OH -> H2O 0.04 from OH + H2 = H2O + H at
# q = 0.04), and its refusals.
# Usage: oska-paths.sh OSKA-PATHS DATA-DIR
set -euo pipefail
tool=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
cp "$data/oska.rop.csv" "$data/oska.elements.csv" "$work/"
head='digraph paths {
  labelloc=t;
  rankdir=TB;
  pad=0.3;
  nodesep=0.6;
  node [shape=box, style=rounded, fontname="Helvetica"];
  edge [fontname="Helvetica", fontsize=10];'
# The DOT file; the picture files only where Graphviz's dot is installed.
paths() { "$tool" --folder "$work" "$@" >/dev/null 2>&1 || [ $? -eq 3 ]; }
dot_edges() { grep -v '^  label=' "$work/oska.paths.dot"; }

# Widths 1 + 7 flux/largest; the smallest flux is 0.02 of the largest.
paths --element O --time 1e-4
[ "$(dot_edges)" = "$head
  \"O2\" -> \"O\" [penwidth=8, label=\"  2\"];
  \"O2\" -> \"OH\" [penwidth=8, label=\"  2\"];
  \"O\" -> \"OH\" [penwidth=4.5, label=\"  1\"];
  \"OH\" -> \"H2O\" [penwidth=1.14, label=\"  0.04\"];
}" ] || fail "element O at 1e-4: $(cat "$work/oska.paths.dot")"
grep -q '^  label="O flux, t = 0.0001 s";$' "$work/oska.paths.dot" || fail "title"

# The threshold leaves out fluxes below 0.05 of the largest.
paths --element O --threshold 0.05
[ "$(grep -c -- '->' "$work/oska.paths.dot")" -eq 3 ] || fail "threshold: $(cat "$work/oska.paths.dot")"

# Element H at 1e-4: O2 + H = OH + O passes H -> OH 2; O + H2 = OH + H
# passes H2 -> OH 1 and H2 -> H 1 (2 H atoms, shared by the product H
# atoms); OH + H2 = H2O + H (3 H atoms a side) passes 0.04 x 1 x 2 / 3
# from OH to H2O, 0.04 x 2 x 2 / 3 from H2 to H2O, 0.04 x 2 x 1 / 3 from H2
# to H and 0.04 x 1 x 1 / 3 from OH to H, which leaves H -> OH 1.98667 net.
paths --element H --time 1e-4 --threshold 0
[ "$(dot_edges)" = "$head
  \"H\" -> \"OH\" [penwidth=8, label=\"  1.99\"];
  \"H2\" -> \"H\" [penwidth=4.62, label=\"  1.03\"];
  \"H2\" -> \"OH\" [penwidth=4.52, label=\"  1\"];
  \"H2\" -> \"H2O\" [penwidth=1.19, label=\"  0.0533\"];
  \"OH\" -> \"H2O\" [penwidth=1.09, label=\"  0.0267\"];
}" ] || fail "element H: $(cat "$work/oska.paths.dot")"

# Integrated over 1e-4 .. 2e-4 (weights 5e-5 each): at 2e-4 the reaction
# runs backwards, OH -> O 5, so the net flux between O and OH turns round
# (2.5e-4 - 5e-5).
paths --element O --integrated --threshold 0.005
[ "$(dot_edges)" = "$head
  \"OH\" -> \"O\" [penwidth=8, label=\"  0.0002\"];
  \"O2\" -> \"O\" [penwidth=4.5, label=\"  0.0001\"];
  \"O2\" -> \"OH\" [penwidth=4.5, label=\"  0.0001\"];
  \"OH\" -> \"H2O\" [penwidth=1.07, label=\"  2e-06\"];
}" ] || fail "integrated: $(cat "$work/oska.paths.dot")"

# Without dot the DOT file is still written, with status 3.
rm -f "$work/oska.paths.dot"
status=0
message=$(PATH=/nonexistent "$tool" --folder "$work" --element O 2>&1) || status=$?
[ "$status" -eq 3 ] && [ -s "$work/oska.paths.dot" ] &&
  [ "$message" = "oska-paths: dot (Graphviz) not found: install the package graphviz; $work/oska.paths.dot is written" ] ||
  fail "without dot: status $status, '$message'"
if command -v dot >/dev/null; then
  "$tool" --folder "$work" --element O >/dev/null || fail "with dot"
  [ "$(head -c 4 "$work/oska.paths.png" | tail -c 3)" = PNG ] || fail "no PNG"
  grep -q '<svg' "$work/oska.paths.svg" || fail "no SVG"
fi

# Refusals: status 1 and the message.
mkdir "$work/bad" && cp "$data/oska.elements.csv" "$work/bad/"
printf 'time_s,mechanism,reaction,equation,species,rate\n1e-04,gas,1,O2 + H = OH + O,H,-2\n1e-04,gas,1,O2\n' \
  >"$work/bad/oska.rop.csv"
for bad in "--element O --folder $work --time 5e-5|oska-paths: --time 5e-05 is not a listed time of oska.rop.csv (0.0001 0.0002)" \
           "--element C --folder $work|oska-paths: $work/oska.elements.csv: no element C in the mechanism" \
           "--element O --folder $work/bad|oska-paths: $work/bad/oska.rop.csv, line 3: expected 6 fields, found 4" \
           "--element O --folder $work/none|oska-paths: cannot read $work/none/oska.elements.csv: No such file or directory" \
           "--element O --threshold 1|oska-paths: --threshold: \"1\" is not a number from 0 up to 1" \
           "--element O --time 1e-4 --integrated|oska-paths: give either --time or --integrated, not both" \
           "--colour red|oska-paths: refused argument \"--colour\""; do
  status=0
  message=$("$tool" ${bad%%|*} 2>&1 >/dev/null | head -1) || true
  "$tool" ${bad%%|*} >/dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] && [ "$message" = "${bad#*|}" ] || fail "$bad: status $status, '$message'"
done
"$tool" --help | grep -q '^Usage: oska-paths --element E' || fail "--help"
echo "oska-paths: all checks passed"
