// The encoder step's selects on x86 (i686 and x86-64, GCC or Clang).
// Compilers turn them into branches, which the signal makes unpredictable;
// here they are written out as conditional moves. Included by adpcm.cpp
// inside its unnamed namespace; adpcm_step_portable.h must give the same
// results.
#pragma once

#define ORV_INLINE inline __attribute__((always_inline))

ORV_INLINE int Abs(int d) {
  int a;
  asm("mov %[d], %[a]\n\tneg %[a]\n\tcmovs %[d], %[a]" : [a] "=&r"(a) : [d] "r"(d) : "cc");
  return a;
}

// a > s: a -= s, answers 1; else answers 0.
ORV_INLINE unsigned TakeStep(int& a, int s) {
  unsigned bit = 0;
  int t;
  asm("mov %[a], %[t]\n\tsub %[s], %[t]\n\tsetg %b[bit]\n\tcmovg %[t], %[a]"
      : [a] "+r"(a), [t] "=&r"(t), [bit] "+q"(bit)
      : [s] "rm"(s)
      : "cc");
  return bit;
}

// a > s: e := eSet, n := nSet, answers 1; else answers 0.
ORV_INLINE unsigned LastTest(int a, int s, int& e, int eSet, uintptr_t& n, uintptr_t nSet) {
  unsigned bit = 0;
  asm("cmp %[s], %[a]\n\tsetg %b[bit]\n\tcmovg %[eSet], %[e]\n\tcmovg %[nSet], %[n]"
      : [e] "+r"(e), [n] "+r"(n), [bit] "+q"(bit)
      : [a] "r"(a), [s] "rm"(s), [eSet] "rm"(eSet), [nSet] "r"(nSet)
      : "cc");
  return bit;
}

#define ORV_RARE(c) __builtin_expect(!!(c), 0)
