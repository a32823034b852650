#!/usr/bin/env bash
# Import benchmark: generates a large synthetic CHEMKIN mechanism (by
# default 3700 species of C, H and O and 16000 balanced reactions, a tenth
# of them three-body or fall-off reactions with efficiencies, some declared
# DUPLICATE pairs, thermo records in the file) and times oska-import on it
# for every binary given (default: build/programs/oska-import/oska-import).
#
#   scripts/bench-import.sh [OSKA_IMPORT ...]
#
# SPECIES and REACTIONS change the size; WORK (default a temporary folder)
# receives the mechanism and the output folders. The mechanism depends only
# on the sizes, so runs of different binaries import the same file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
species=${SPECIES:-3700}
reactions=${REACTIONS:-16000}
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=("$root/build/programs/oska-import/oska-import")

mech=$work/synthetic.inp
awk -v ns="$species" -v nr="$reactions" 'BEGIN {
  srand(12345)
  # Species K1, K2, ...: compositions C c H h O o, none empty.
  n = 0
  for (c = 0; c <= 14 && n < ns; ++c)
    for (h = 0; h <= 29 && n < ns; ++h)
      for (o = 0; o <= 9 && n < ns; ++o) {
        if (c + h + o == 0) continue
        ++n; C[n] = c; H[n] = h; O[n] = o; name[n] = "K" n; id[c "," h "," o] = n
      }
  ns = n
  print "ELEMENTS C H O N AR END"
  print "SPECIES"
  line = ""
  for (k = 1; k <= ns; ++k) { line = line " " name[k]; if (k % 12 == 0) { print line; line = "" } }
  print line " N2 AR"
  print "END"
  print "THERMO ALL"
  print "   300.000  1000.000  5000.000"
  for (k = 1; k <= ns + 2; ++k) {
    if (k <= ns) {
      comp = sprintf("C %3dH %3dO %3d     ", C[k], H[k], O[k])
      nm = name[k]; atoms = C[k] + H[k] + O[k]
    } else {
      nm = k == ns + 1 ? "N2" : "AR"
      comp = k == ns + 1 ? "N   2               " : "AR  1               "
      atoms = k == ns + 1 ? 2 : 1
    }
    if (length(comp) < 20) comp = comp substr("                    ", 1, 20 - length(comp))
    cp = 2.5 + 1.5 * atoms
    printf "%-18s%-6s%-20sG%10.3f%10.3f%8.2f      1\n", nm, "SYN", comp, 300, 5000, 1000
    printf "%15.8E%15.8E%15.8E%15.8E%15.8E    2\n", cp, 1e-4 * k / ns, 0, 0, 0
    printf "%15.8E%15.8E%15.8E%15.8E%15.8E    3\n", -1000 * (k % 97), 5 + k % 13, cp, 1e-4 * k / ns, 0
    printf "%15.8E%15.8E%15.8E%15.8E                   4\n", 0, 0, -1000 * (k % 97), 5 + k % 13
  }
  print "END"
  print "REACTIONS"
  r = 0
  while (r < nr) {
    a = 1 + int(rand() * ns); b = 1 + int(rand() * ns)
    c = C[a] + C[b]; h = H[a] + H[b]; o = O[a] + O[b]
    c1 = int(rand() * (c + 1)); h1 = int(rand() * (h + 1)); o1 = int(rand() * (o + 1))
    p = (c1 "," h1 "," o1); q = ((c - c1) "," (h - h1) "," (o - o1))
    if (!(p in id) || !(q in id)) continue
    x = id[p]; y = id[q]
    if (x == a || x == b || y == a || y == b) continue
    lhs = a < b ? name[a] "+" name[b] : name[b] "+" name[a]
    rhs = x < y ? name[x] "+" name[y] : name[y] "+" name[x]
    if ((lhs "=" rhs) in seen || (rhs "=" lhs) in seen) continue
    seen[lhs "=" rhs] = 1
    ++r
    kind = r % 20
    if (kind == 0) {
      printf "%s+M<=>%s+M %.4E %.3f %.1f\n", lhs, rhs, 1e15 * (1 + rand()), -1 + rand(), 1000 * rand()
      print " N2/1.5/ AR/0.7/"
    } else if (kind == 10) {
      printf "%s(+M)<=>%s(+M) %.4E %.3f %.1f\n", lhs, rhs, 1e13 * (1 + rand()), rand(), 20000 * rand()
      printf " LOW/%.4E %.3f %.1f/\n", 1e17 * (1 + rand()), -1 - rand(), 1000 * rand()
      printf " TROE/0.5 100 1000 5000/\n"
      print " N2/1.2/"
    } else if (kind == 5 && r + 1 < nr) {
      printf "%s<=>%s %.4E %.3f %.1f\n DUPLICATE\n", lhs, rhs, 1e12 * (1 + rand()), rand(), 30000 * rand()
      printf "%s<=>%s %.4E %.3f %.1f\n DUPLICATE\n", lhs, rhs, 1e11 * (1 + rand()), rand(), 40000 * rand()
      ++r
    } else {
      printf "%s<=>%s %.4E %.3f %.1f\n", lhs, rhs, 1e12 * (1 + rand()), rand(), 30000 * rand()
    }
  }
  print "END"
}' > "$mech"
echo "mechanism: $mech ($species species, $reactions reactions)"

for bin in "${binaries[@]}"; do
  out=$(mktemp -d "$work/out.XXXXXX")
  start=$(date +%s.%N)
  status=0
  "$bin" "$mech" -o "$out" > "$out.log" 2>&1 || status=$?
  end=$(date +%s.%N)
  printf '%s: %.2f s (status %d; %s)\n' "$bin" "$(echo "$end - $start" | bc -l)" "$status" \
    "$(grep -m1 '^summary' "$out.log" || tail -n1 "$out.log")"
done
