#!/usr/bin/env python3
"""Reference molar masses and cp, h, s of species of a thermdata file.

Computed straight from the seven-coefficient polynomials (in units of R) for
the test tables: below the lower bound (file value - 20 K) and above the
upper bound the heat capacity is held at its bound value, the enthalpy
continues linearly and the entropy logarithmically.

Usage: thermo_reference.py THERMDATA NAME T [T ...]
"""
import math
import struct
import sys

R = 6.022140857e23 * 1.38064852e-23
WEIGHTS = {"H": 1.00797, "C": 12.011, "N": 14.0067, "O": 15.9994, "AR": 39.948, "PT": 195.08}


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def record(path, name):
    lines = open(path).read().split("\n")
    for i in range(0, len(lines) - 3, 4):
        if lines[i][:8].strip() == name:
            return lines[i:i + 4]
    raise KeyError(name)


def main():
    path, name, temps = sys.argv[1], sys.argv[2], [float(t) for t in sys.argv[3:]]
    l1, l2, l3, l4 = (l.ljust(80) for l in record(path, name))
    m = 0.0
    for f in range(4):
        sym, cnt = l1[24 + 5 * f:26 + 5 * f].replace("0", " ").strip(), l1[26 + 5 * f:29 + 5 * f].strip()
        if sym and cnt and int(cnt):
            m += f32(f32(WEIGHTS[sym.upper()]) * int(cnt)) * 0.001
    tl, th = float(l1[46:56]) - 20.0, float(l1[56:66])
    tm = float(l1[66:74]) if l1[66:74].strip() else 1000.0
    c = [float(l[15 * j:15 * j + 15]) for l in (l2, l3) for j in range(5)] + [float(l4[15 * j:15 * j + 15]) for j in range(4)]
    hi, lo = [R * a for a in c[:7]], [R * a for a in c[7:]]
    print(f"{name}: M = {m!r} kg/mol")
    for t in temps:
        a, te = (lo, tl) if t < tl else (lo, t) if t < tm else (hi, min(t, th))
        cp = sum(a[n] * te ** n for n in range(5))
        h = sum(a[n] * te ** (n + 1) / (n + 1) for n in range(5)) + a[5]
        s = a[0] * math.log(te) + sum(a[n] * te ** n / n for n in range(1, 5)) + a[6]
        if t != te:
            h += (t - te) * cp
            s += cp * math.log(max(t, 1.0) / te)
        print(f"  {{{t!r}, {cp!r}, {h!r}, {s!r}}},")


if __name__ == "__main__":
    main()
