#!/usr/bin/env python3
"""Independent production rates of the platinum surface mechanism
(ptch4.surf plus the three adsorptions with coverage orders) at one state,
with and without the Motz-Wise correction and with an area factor.

Usage: surface_reference.py <pt-ch4 dir>
"""
import math
import struct
import sys

R = 8.314459861448581
GAMMA = 2.7063e-5
GAS = ["H2", "H", "O", "O2", "OH", "H2O", "CO", "CO2", "CH4", "AR"]
SURF = ["PT(S)", "H(S)", "H2O(S)", "OH(S)", "CO(S)", "CO2(S)", "CH3(S)", "CH2(S)s", "CH(S)", "C(S)", "O(S)"]
WEIGHT = {"H": 1.00797, "O": 15.9994, "C": 12.011, "AR": 39.948, "PT": 195.08, "N": 14.0067}
f32 = lambda x: struct.unpack("f", struct.pack("f", x))[0]

def thermo(folder):
    lines = open(folder + "/thermdata").read().split("\n")
    data = {}
    for i in range(0, len(lines) - 3, 4):
        rec = [l.ljust(80) for l in lines[i:i + 4]]
        name = rec[0][:8].rstrip()
        if name in data:
            continue
        m = 0.0
        for f in range(4):
            sym = rec[0][24 + 5 * f:26 + 5 * f].replace("0", " ").strip().upper()
            cnt = rec[0][26 + 5 * f:29 + 5 * f].strip()
            if sym and cnt and int(cnt):
                m += f32(f32(WEIGHT[sym]) * f32(int(cnt))) * 0.001
        tl, th = float(rec[0][46:56]) - 20, float(rec[0][56:66])
        tm = float(rec[0][66:74]) if rec[0][66:74].strip() else 1000.0
        c = lambda l, k: float(rec[l][15 * k:15 * k + 15]) * R
        hi = [c(1, 0), c(1, 1), c(1, 2), c(1, 3), c(1, 4), c(2, 0), c(2, 1)]
        lo = [c(2, 2), c(2, 3), c(2, 4), c(3, 0), c(3, 1), c(3, 2), c(3, 3)]
        data[name] = (tl, tm, th, lo, hi, m)
    return data

def g(th, T):
    tl, tm, thi, lo, hi, _ = th
    a, Te = (lo, tl) if T < tl else (lo, T) if T < tm else (hi, min(T, thi))
    h = a[0] * Te + a[1] * Te**2 / 2 + a[2] * Te**3 / 3 + a[3] * Te**4 / 4 + a[4] * Te**5 / 5 + a[5]
    s = a[0] * math.log(Te) + a[1] * Te + a[2] * Te**2 / 2 + a[3] * Te**3 / 3 + a[4] * Te**4 / 4 + a[6]
    assert Te == T
    return h - T * s

def tarr(A, b, E, T):
    x = E / (R * T)
    if b != 0:
        y = b * math.log(T) - x
        return A * (math.exp(170) if y > 170 else math.exp(-170) if y < -170 else math.exp(y))
    return A * (math.exp(-170) if x > 170 else math.exp(170) if x < -170 else math.exp(-x))

def mechanism(folder):
    lines = [l.rstrip("\n").ljust(80) for l in open(folder + "/ptch4.surf")]
    rows, stick = [], False
    for l in lines[1:]:
        if l[:4] in ("****", "----"):
            continue
        if l[:4] == "STIC":
            stick = True
            continue
        if l[:4] == "END ":
            break
        if l[0] == "$":
            rows[-1]["deps"].append((l[1:9].strip(), float(l[55:62]), float(l[62:72]) * 1000))
            continue
        left, right, rev, side = [], [], False, 0
        for f in range(5):
            n = l[9 * f:9 * f + 8].strip()
            if n:
                (left if side == 0 else right).append(n)
            if side == 0 and l[9 * f + 8] in "=>":
                side, rev = 1, l[9 * f + 8] == "="
        A = float(l[45:55])
        if not stick:
            m = sum(3 if n in GAS else 2 for n in left) - 2
            A *= 0.01**m
        rows.append(dict(left=left, right=right, rev=rev, A=A, b=float(l[55:62]), E=float(l[62:72]) * 1000,
                         stick=stick, deps=[]))
        stick = False
    for left, right, A, mu in ((["H2", "PT(S)", "PT(S)"], ["H(S)", "H(S)"], 1647230536.1563764, -1.0),
                               (["CO", "PT(S)"], ["CO(S)"], 437879.34, 1.0),
                               (["CH4", "PT(S)", "PT(S)"], ["CH3(S)", "H(S)"], 124627124.74588168, 0.3)):
        rows.append(dict(left=left, right=right, rev=False, A=A, b=0.5, E=0.0, stick=False,
                         deps=[("PT(S)", mu, 0.0)]))
    return rows

def rates(rows, th, c, T, motz, fcat):
    theta = lambda n: min(max(c[n] / GAMMA, 0.0), 1.0)
    c0 = lambda n: 101325 / (R * T) if n in GAS else GAMMA
    w = {n: 0.0 for n in GAS + SURF}
    for r in rows:
        left, right = r["left"], r["right"]
        if not r["stick"]:
            Ea, f = r["E"], 1.0
            for n, mu, eps in r["deps"]:
                Ea -= eps * theta(n)
                f = f * theta(n) ** mu if mu else f
            kf = f * tarr(r["A"], r["b"], Ea, T)
            net = kf * math.prod(c[n] for n in left)
            K = lambda: math.exp(-(sum(g(th[n], T) for n in right) - sum(g(th[n], T) for n in left)) / (R * T)) \
                * math.prod(c0(n) for n in right) / math.prod(c0(n) for n in left)
            if r["rev"]:
                net -= kf / K() * math.prod(c[n] for n in right)
        else:
            gas = [n for n in left if n in GAS][0]
            rest = [n for n in left if n not in GAS]
            s = r["A"]
            for n, mu, eps in r["deps"]:
                if mu:
                    s = s * theta(n) ** mu if theta(n) > 0 else 0.0
            for n in rest:
                s *= theta(n)
            if motz:
                s /= (1 - s / 2)
            Ea = r["E"] - sum(eps * theta(n) for n, mu, eps in r["deps"])
            v = math.sqrt(R * T / (2 * math.pi * th[gas][5])) * T ** r["b"] * math.exp(-Ea / (R * T))
            net = s * v * c[gas]
        for n in left:
            w[n] -= net * (fcat if n in GAS else 1)
        for n in right:
            w[n] += net * (fcat if n in GAS else 1)
    return w

def main():
    folder = sys.argv[1]
    th = thermo(folder)
    rows = mechanism(folder)
    T = 900.0
    c = {n: 0.5 + 0.1 * i for i, n in enumerate(GAS)}
    cov = [0.3, 0.1, 0.05, 0.05, 0.15, 0.02, 0.03, 0.04, 0.06, 0.05, 0.15]
    for n, x in zip(SURF, cov):
        c[n] = x * GAMMA
    for motz, fcat in ((False, 1.0), (True, 1.0), (False, 10.0)):
        w = rates(rows, th, c, T, motz, fcat)
        print("motz %d fcat %g" % (motz, fcat))
        print("w " + " ".join("%.17g" % w[n] for n in GAS + SURF))

main()
