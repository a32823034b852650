#!/usr/bin/env python3
"""Independent values of single rate laws for the reaction-kind tests."""
import math
R = 8.314459861448581

def arr(A, b, E, T):
    x = E / (R * T) - (b * math.log(T) if b else 0.0)
    return A * (math.exp(-170) if x > 170 else math.exp(170) if x < -170 else math.exp(-x))

def troe(T, Pr, a, T3, T1, T2):
    fc = 1e-300 + math.exp(-T2 / T)
    if abs(T3) > 1e-15: fc += (1 - a) * math.exp(-T / T3)
    if abs(T1) > 1e-15: fc += a * math.exp(-T / T1)
    f = math.log10(fc)
    u = math.log10(Pr) + (-0.40000000596046448 - 0.67000001668930054 * f)
    u = u / (0.75 - 1.2699999809265137 * f - 0.14000000059604645 * u)
    return 10 ** (f / (1 + u * u))

def sri(T, Pr, a, b, c, d, e):
    X = 1 / (1 + math.log10(Pr) ** 2)
    return d * (a * math.exp(-b / T) + math.exp(-T / c)) ** X * T ** e

T, M = 1200.0, 8.0
low, high = (2.3e12, -0.9, -7112.8), (7.4e7, -0.37, 0.0)
k0, ki = arr(*low, T), arr(*high, T)
Pr = k0 * M / ki
print("lindemann %.17g" % (ki * Pr / (1 + Pr)))
print("troe %.17g" % (troe(T, Pr, 0.7346, 94.0, 1756.0, 5182.0) * ki * Pr / (1 + Pr)))
print("sri %.17g" % (sri(T, Pr, 0.45, 797.0, 979.0, 1.2, 0.1) * ki * Pr / (1 + Pr)))
# PLOG: three pressures (Pa), at p between the second and third
terms = [(1e3, (1.0e6, 0.5, 20000.0)), (1e5, (3.0e7, 0.0, 25000.0)), (1e7, (5.0e8, -0.5, 30000.0))]
p = 3e5
k1, k2 = arr(*terms[1][1], T), arr(*terms[2][1], T)
lnk = math.log(k1) + (math.log(k2) - math.log(k1)) * (math.log(p) - math.log(1e5)) / (math.log(1e7) - math.log(1e5))
print("plog %.17g" % math.exp(lnk))
print("plog_low %.17g" % arr(*terms[0][1], T))
