#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing:
# the build and test tools, gnuplot for pictures, GNU parallel for local
# sweeps, Slurm with munge for the test of the Slurm sweep path, and
# SUNDIALS (IDA) with KLU for the BDF integrator.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libopenblas-dev liblapack-dev libsundials-dev libsuitesparse-dev gfortran gnuplot-nox graphviz parallel slurm-wlm munge)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi
