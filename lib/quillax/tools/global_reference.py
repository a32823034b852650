#!/usr/bin/env python3
"""Independent values for the global-reaction tests: an inhibition factor,
global surface reactions (inhibited, reversible, cm-based units with free
orders) and global gas-phase reactions, at one state.

Usage: global_reference.py <pt-ch4 data dir>
"""
import math
import sys

R = 8.314459861448581
GAMMA = 2.7063e-5
GAS = ["H2", "O2", "H2O", "CO", "CO2", "AR"]
SURF = ["PT(S)", "O(S)", "CO(S)", "H2O(S)"]
T = 700.0


def thermo(folder):
    lines = open(folder + "/thermdata").read().split("\n")
    data = {}
    for i in range(0, len(lines) - 3, 4):
        rec = [l.ljust(80) for l in lines[i:i + 4]]
        name = rec[0][:8].rstrip()
        if name in data or not name:
            continue
        tm = float(rec[0][66:74]) if rec[0][66:74].strip() else 1000.0
        c = lambda l, k: float(rec[l][15 * k:15 * k + 15]) * R
        hi = [c(1, 0), c(1, 1), c(1, 2), c(1, 3), c(1, 4), c(2, 0), c(2, 1)]
        lo = [c(2, 2), c(2, 3), c(2, 4), c(3, 0), c(3, 1), c(3, 2), c(3, 3)]
        data[name] = (tm, lo, hi)
    return data


def gibbs(th, T):
    tm, lo, hi = th
    a = lo if T < tm else hi
    h = a[0] * T + a[1] * T**2 / 2 + a[2] * T**3 / 3 + a[3] * T**4 / 4 + a[4] * T**5 / 5 + a[5]
    s = a[0] * math.log(T) + a[1] * T + a[2] * T**2 / 2 + a[3] * T**3 / 3 + a[4] * T**4 / 4 + a[6]
    return h - T * s


def arr(A, b, E):
    return A * T**b * math.exp(-E / (R * T))


def main():
    th = thermo(sys.argv[1])
    c = {"H2": 2.0, "O2": 3.0, "H2O": 0.5, "CO": 1.5, "CO2": 0.25, "AR": 10.0}
    for n, x in zip(SURF, (0.4, 0.3, 0.2, 2e-8)):
        c[n] = x * GAMMA
    c0 = lambda n: 101325 / (R * T) if n in GAS else GAMMA
    x = lambda n: c[n] / c0(n)

    # Inhibition factor 1: no T-Exponent (T^1), two factors.
    f1 = 1 + 10 * math.exp(5000 / (R * T)) * x("CO") + 3 * x("O2") ** 0.5 * x("H2")
    f2 = 1 + 0.01 * c["CO"]
    inh = T * f1**2 * f2
    print("inhibition %.17g" % inh)

    # Global surface reactions.
    r1 = arr(2e6, 0.5, 40000) / inh * c["CO"] * c["O(S)"]
    kf2 = arr(5e3, 0, 20000) * c["H2O"] * c["PT(S)"]
    dg = gibbs(th["H2O(S)"], T) - gibbs(th["H2O"], T) - gibbs(th["PT(S)"], T)
    Q = x("H2O(S)") / (x("H2O") * x("PT(S)"))
    r2 = kf2 - kf2 * Q * math.exp(dg / (R * T))
    r3 = 1e12 * 0.01**7 * math.exp(-3000 / T) * c["H2"] ** 1.5 * c["O2"] * c["H2O"] ** 0.5
    print("reverse share %.3g" % (Q * math.exp(dg / (R * T))))
    print("surface r1 %.17g r2 %.17g r3 %.17g" % (r1, r2, r3))
    for fcat in (1.0, 10.0):
        w = {n: 0.0 for n in GAS + SURF}
        for nu, n in ((-1, "CO"), (-1, "O(S)"), (1, "CO2"), (1, "PT(S)")):
            w[n] += nu * r1
        for nu, n in ((-1, "H2O"), (-1, "PT(S)"), (1, "H2O(S)")):
            w[n] += nu * r2
        for nu, n in ((-2, "H2"), (-1, "O2"), (2, "H2O")):
            w[n] += nu * r3
        for n in GAS:
            w[n] *= fcat
        print("fcat %g w %s" % (fcat, " ".join("%.17g" % w[n] for n in GAS + SURF)))

    # Global gas-phase reactions: 2 CO + O2 > 2 CO2 (orders 2, 1) and
    # CO + H2O > CO2 + H2 with an explicit order 1 for the product CO2.
    g1 = arr(1e-3, 0.5, 30000) * c["CO"] ** 2 * c["O2"]
    g2 = arr(4.0, 0, 10000) * c["CO"] * c["H2O"] * c["CO2"]
    # Reversible CO + H2O = CO2 + H2 (equal numbers of gas moles: Kc = Kp).
    dg = sum(nu * gibbs(th[n], T) for nu, n in ((-1, "CO"), (-1, "H2O"), (1, "CO2"), (1, "H2")))
    k4 = arr(4.0, 0, 10000)
    g4 = k4 * c["CO"] * c["H2O"] - k4 * math.exp(dg / (R * T)) * c["CO2"] * c["H2"]
    print("gas g1 %.17g g2 %.17g g4 %.17g (forward %.17g)" % (g1, g2, g4, k4 * c["CO"] * c["H2O"]))


main()
