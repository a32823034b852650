#!/usr/bin/env python3
"""Independent reference values for the gas-phase rate tests.

Reads thermdata and a fixed-column gas-phase mechanism file (with its COLL
block) of one data set and writes the production rates of the gas species
at a few states, one state per block:

    T <T>
    c <c_1> ... <c_n>        (gas concentrations, mol/m3, gas order)
    w <w_1> ... <w_n>        (production rates, mol/m3/s, gas order)

Usage: rates_reference.py <data set dir> <mechanism file> <species...>
"""
import math
import sys

R = 8.314459861448581


def read_thermo(path, names):
    lines = open(path).read().split("\n")
    data = {}
    for i in range(0, len(lines) - 3, 4):
        rec = [l.ljust(80) for l in lines[i:i + 4]]
        name = rec[0][:8].rstrip()
        if name in data or name not in names:
            continue
        tl = float(rec[0][46:56]) - 20.0
        th = float(rec[0][56:66])
        ts = rec[0][66:74].strip()
        tm = float(ts) if ts else 1000.0
        f = lambda l, k: float(rec[l][15 * k:15 * k + 15])
        hi = [f(1, 0), f(1, 1), f(1, 2), f(1, 3), f(1, 4), f(2, 0), f(2, 1)]
        lo = [f(2, 2), f(2, 3), f(2, 4), f(3, 0), f(3, 1), f(3, 2), f(3, 3)]
        data[name] = (tl, tm, th, [a * R for a in lo], [a * R for a in hi])
    return data


def gibbs(th, T):
    tl, tm, thigh, lo, hi = th
    if T < tl:
        a, Te = lo, tl
    elif T < tm:
        a, Te = lo, T
    else:
        a, Te = hi, min(T, thigh)
    cp = a[0] + a[1] * Te + a[2] * Te**2 + a[3] * Te**3 + a[4] * Te**4
    h = a[0] * Te + a[1] * Te**2 / 2 + a[2] * Te**3 / 3 + a[3] * Te**4 / 4 + a[4] * Te**5 / 5 + a[5]
    s = a[0] * math.log(Te) + a[1] * Te + a[2] * Te**2 / 2 + a[3] * Te**3 / 3 + a[4] * Te**4 / 4 + a[6]
    if T != Te:
        h += (T - Te) * cp
        s += cp * math.log(max(T, 1.0) / Te)
    return h - T * s


def arrhenius(A, b, Ea, T):
    x = Ea / (R * T) - (b * math.log(T) if b != 0 else 0.0)
    if x > 170:
        return A * math.exp(-170)
    if x < -170:
        return A * math.exp(170)
    return A * math.exp(-x)


def read_mech(path):
    lines = [l.rstrip("\n").expandtabs(8).ljust(80) for l in open(path)]
    i = 0
    while not lines[i][:4].upper() in ("MECH", "MOLE"):
        i += 1
    i += 1
    reactions = []
    while True:
        l = lines[i]
        c4 = l[:4]
        if c4.upper() == "END ":
            i += 1
            break
        if c4 in ("****", "----", "|   ") or not c4.strip():
            i += 1
            continue
        names = [l[9 * f:9 * f + 8].strip() for f in range(5)]
        ops = [l[9 * f + 8] for f in range(5)]
        left, right, rev, side = [], [], False, 0
        for n, o in zip(names, ops):
            if n:
                (left if side == 0 else right).append(n)
            if side == 0 and o in "=>":
                side, rev = 1, o == "="
        rev = rev or l[44] == "="
        A, b, E = float(l[45:55]), float(l[55:62]), float(l[62:72])
        nr = len(left)
        r = dict(left=left, right=right, rev=rev)
        nxt = lines[i + 1]
        if not nxt[:4].strip():
            low, troe = (nxt, lines[i + 2]) if nxt[36:40].upper() == "LOW " else (lines[i + 2], nxt)
            r.update(kind="troe", high=(A * 1e-6**(nr - 2), b, E * 1000),
                     low=(float(low[45:55]) * 1e-6**(nr - 1), float(low[55:62]), float(low[62:72]) * 1000),
                     troe=tuple(float(troe[a:b]) for a, b in ((42, 48), (48, 56), (56, 64), (64, 72))))
            i += 3
        else:
            r.update(kind="arr", k=(A * 1e-6**(nr - 1), b, E * 1000))
            i += 1
        reactions.append(r)
    eff = {}
    while not lines[i][:4].upper() == "COLL":
        i += 1
    i += 1
    while lines[i][:4].upper() != "END ":
        names, vals = lines[i], lines[i + 1]
        m = names[:8].strip()
        eff.setdefault(m, {})
        for cell in range(7):
            sp = names[9 + 9 * cell:17 + 9 * cell].strip()
            if sp:
                eff[m][sp] = float(vals[9 + 9 * cell:18 + 9 * cell])
        i += 2
    return reactions, eff


def troe_f(T, Pr, alpha, T3, T1, T2):
    fc = 1e-300 + math.exp(-T2 / T)
    if abs(T3) > 1e-15:
        fc += (1 - alpha) * math.exp(-T / T3)
    if abs(T1) > 1e-15:
        fc += alpha * math.exp(-T / T1)
    f = math.log10(fc)
    # single-precision values of 0.4, 0.67, 1.27 and 0.14
    u = math.log10(Pr) + (-0.40000000596046448 - 0.67000001668930054 * f)
    u = u / (0.75 - 1.2699999809265137 * f - 0.14000000059604645 * u)
    return 10 ** (f / (1 + u * u))


def rates(species, thermo, reactions, eff, c, T):
    conc = dict(zip(species, c))
    total = sum(c)
    for m, e in eff.items():
        conc[m] = total + sum((v - 1) * conc[s] for s, v in e.items())
    for r in reactions:
        for n in r["left"] + r["right"]:
            if n not in conc:  # collision partner without efficiencies
                conc[n] = total
    g = {s: gibbs(thermo[s], T) for s in species}
    c0 = 101325.0 / (R * T)
    w = {s: 0.0 for s in species}
    for r in reactions:
        left, right = list(r["left"]), list(r["right"])
        if r["kind"] == "arr":
            kf = arrhenius(*r["k"], T)
        else:
            M = [n for n in left if n not in species][0]
            left.remove(M)
            right.remove(M)
            k0, kinf = arrhenius(*r["low"], T), arrhenius(*r["high"], T)
            Pr = k0 * conc[M] / kinf
            kf = troe_f(T, Pr, *r["troe"]) * kinf * Pr / (1 + Pr)
        fwd = kf * math.prod(conc[n] for n in left)
        net = fwd
        if r["rev"]:
            dg = sum(g.get(n, 0.0) for n in right) - sum(g.get(n, 0.0) for n in left)
            kc = math.exp(-dg / (R * T)) * c0 ** (len(right) - len(left))
            net -= kf / kc * math.prod(conc[n] for n in right)
        for n in left:
            if n in w:
                w[n] -= net
        for n in right:
            if n in w:
                w[n] += net
    return [w[s] for s in species]


def main():
    folder, mech, species = sys.argv[1], sys.argv[2], sys.argv[3:]
    thermo = read_thermo(folder + "/thermdata", set(species))
    reactions, eff = read_mech(folder + "/" + mech)
    n = len(species)
    for T in (800.0, 1500.0, 2600.0):
        ctot = 101325.0 / (R * T)
        x = [(1 + (7 * i) % 11) for i in range(n)]
        c = [ctot * xi / sum(x) for xi in x]
        print("T %.17g" % T)
        print("c " + " ".join("%.17g" % v for v in c))
        print("w " + " ".join("%.17g" % v for v in rates(species, thermo, reactions, eff, c, T)))


if __name__ == "__main__":
    main()
