#!/bin/sh
# Installs what the fuzzing build needs and the normal build does not:
# clang and the libFuzzer runtime (Debian packages).
set -e
runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
if command -v clang++ >/dev/null 2>&1 && [ -f "$runtime" ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update
$SUDO apt-get install -y clang libfuzzer-14-dev
