// Hot loops compiled twice: for the x86-64 baseline and for AVX2, the copy
// chosen once at start-up for the processor that runs the program.
//
// UTL_VECTOR_CLONES before a function definition asks for the two copies
// (GCC and Clang on x86-64; elsewhere it is empty). Only loops the compiler
// vectorises gain: AVX2 holds four doubles where the baseline holds two.
// The copies compute the same numbers to the bit: each lane does the
// baseline's operations in the same order, the AVX2 copy has no fused
// multiply-add (that is a separate extension), and sums stay in source
// order (no reassociation without -ffast-math).
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define UTL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define UTL_VECTOR_CLONES
#endif
