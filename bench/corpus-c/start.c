/* Entry point and the few library routines a freestanding program needs. */
#include "corpus.h"

#define PORT (*(volatile u8 *)0xFFFFFC02)

int corpus_main(void);

/* Placed first in the image, so that the raw image's origin is its entry. */
__attribute__((section(".text.start"), noreturn)) void _start(void) {
  corpus_main();
  for (;;) {
  }
}

void *memcpy(void *dst, const void *src, size_t n) {
  u8 *d = dst;
  const u8 *s = src;
  while (n--) *d++ = *s++;
  return dst;
}

void *memset(void *dst, int c, size_t n) {
  u8 *d = dst;
  while (n--) *d++ = (u8)c;
  return dst;
}

size_t strlen(const char *s) {
  const char *p = s;
  while (*p) ++p;
  return (size_t)(p - s);
}

int strcmp(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return (u8)*a - (u8)*b;
}

void put_char(int c) { PORT = (u8)c; }

void put_string(const char *s) {
  while (*s) put_char(*s++);
}

void put_hex(u32 v, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  while (digits-- > 0) put_char(hex[(v >> (digits * 4)) & 15]);
}

static struct account accounts[] = {
    {"Zebra Holdings", 120000, 1, 0},
    {"Alpha Savings", -4500, 0, 0},
    {"Mid Town Credit", 77777777777LL, 2, 0},
    {"Beta Pension", 31415926, 0, 0},
};

typedef void (*report_fn)(const struct account *);

static void report_short(const struct account *a) {
  put_string(a->name);
  put_char('\n');
}

static void report_long(const struct account *a) {
  put_string("Account: ");
  put_string(a->name);
  put_string(" balance ");
  put_hex((u32)(a->balance >> 32), 8);
  put_hex((u32)a->balance, 8);
  put_char('\n');
}

static const report_fn reports[] = {report_short, report_long, report_short};

int corpus_main(void) {
  const int n = (int)(sizeof accounts / sizeof accounts[0]);
  for (int i = 0; i + 1 < n; ++i) accounts[i].next = &accounts[i + 1];
  sort_accounts(accounts, n, by_name);
  for (int i = 0; i < n; ++i) reports[accounts[i].flags % 3](&accounts[i]);
  sort_accounts(accounts, n, by_balance);
  put_string("Total balance of all accounts: ");
  put_hex((u32)total_balance(accounts), 8);
  put_string(month_name(days_between(1985, 6, 1, 1992, 10, 1) % 12 + 1));
  static char sentence[] = "the quick brown fox jumps over the lazy dog";
  reverse_words(sentence);
  put_string(sentence);
  const u64 sum = checksum64((const u8 *)sentence, strlen(sentence));
  put_hex(isqrt64(sum), 8);
  put_hex((u32)power_mod(sum, 65537, 1000000007ULL), 8);
  put_hex((u32)scale_fixed(-123456789, 355, 113), 8);
  static const u8 program[] = {1, 10, 1, 20, 3, 8, 12, 1, 3, 5, 1, 2, 15, 12, 0};
  put_hex((u32)run_program(program, sizeof program), 8);
  return run_commands("deposit 100\nwithdraw 25\nreport\ninterest 3\nquit\n", accounts, n);
}
