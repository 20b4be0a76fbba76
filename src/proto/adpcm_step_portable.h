// The encoder step's selects in plain C++, for every other CPU; the unit
// tests build it on x86 too and hold it to the same bytes. Included by
// adpcm.cpp inside its unnamed namespace.
#pragma once

#define ORV_INLINE inline

inline int Abs(int d) { return d < 0 ? -d : d; }

// a > s: a -= s, answers 1; else answers 0.
inline unsigned TakeStep(int& a, int s) {
  const bool bit = a > s;
  a = bit ? a - s : a;
  return bit;
}

// a > s: e := eSet, n := nSet, answers 1; else answers 0.
inline unsigned LastTest(int a, int s, int& e, int eSet, uintptr_t& n, uintptr_t nSet) {
  const bool bit = a > s;
  e = bit ? eSet : e;
  n = bit ? nSet : n;
  return bit;
}

#define ORV_RARE(c) (c)
