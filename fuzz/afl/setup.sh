#!/bin/sh
# Installs AFL++ when it is missing and builds the fuzzing binaries in
# build-afl/ (AFL++ instrumentation, ASan and UBSan, Release optimisation).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OSKA_AFL_BUILD:-$root/build-afl}

if ! command -v afl-fuzz >/dev/null || ! command -v afl-clang-fast >/dev/null; then
  apt-get install -y afl++
fi
# LTO instrumentation (collision-free edge coverage) when the toolchain has it.
if command -v afl-clang-lto++ >/dev/null && afl-clang-lto++ --version >/dev/null 2>&1; then
  cc=afl-clang-lto cxx=afl-clang-lto++
else
  cc=afl-clang-fast cxx=afl-clang-fast++
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=$cc CXX=$cxx cmake -S "$root/fuzz/afl" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DOSKA_SANITIZE=ON -DOSKA_BUILD_TESTS=OFF -DOSKA_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build" -j2 --target oska_afl oska
