/* 64-bit arithmetic: sums, fixed point, square roots, modular powers. */
#include "corpus.h"

u64 checksum64(const u8 *p, size_t n) {
  u64 a = 0x9E3779B97F4A7C15ULL, b = 0;
  for (size_t i = 0; i < n; ++i) {
    a ^= p[i];
    a = (a << 7) | (a >> 57);
    b += a * 0x100000001B3ULL;
  }
  return a ^ b;
}

s64 scale_fixed(s64 value, s64 num, s64 den) {
  if (den == 0) return value < 0 ? -0x7FFFFFFFFFFFFFFFLL : 0x7FFFFFFFFFFFFFFFLL;
  const s64 whole = value / den;
  const s64 part = value % den;
  return whole * num + part * num / den;
}

u32 isqrt64(u64 v) {
  u64 bit = 1ULL << 62, result = 0;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= result + bit) {
      v -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return (u32)result;
}

static u64 mul_mod(u64 a, u64 b, u64 mod) {
  u64 r = 0;
  a %= mod;
  while (b) {
    if (b & 1) r = (r + a) % mod;
    a = (a << 1) % mod;
    b >>= 1;
  }
  return r;
}

u64 power_mod(u64 base, u64 exp, u64 mod) {
  u64 r = 1 % mod;
  base %= mod;
  while (exp) {
    if (exp & 1) r = mul_mod(r, base, mod);
    base = mul_mod(base, base, mod);
    exp >>= 1;
  }
  return r;
}

static const u16 days_before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

static s64 day_number(int y, int m, int d) {
  const int leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  s64 days = (s64)y * 365 + y / 4 - y / 100 + y / 400;
  days += days_before_month[(m - 1) % 12] + d;
  if (leap && m <= 2) days -= 1;
  return days;
}

int days_between(int y1, int m1, int d1, int y2, int m2, int d2) {
  return (int)(day_number(y2, m2, d2) - day_number(y1, m1, d1));
}
