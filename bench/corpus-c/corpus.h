/* A small freestanding program for the scoreboard: compiled for every 680x0
 * model and optimisation level, linked at 0 and listed as a raw image, with
 * the ELF's function symbols as the truth about what is code. */
#ifndef CORPUS_H
#define CORPUS_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long s64;
typedef signed char s8;
typedef unsigned long size_t;

/* The compiler may call these for structure copies and clears. */
void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
size_t strlen(const char *s);
int strcmp(const char *a, const char *b);

/* An output sink: a memory-mapped port, so that nothing is optimised away. */
void put_char(int c);
void put_string(const char *s);
void put_hex(u32 v, int digits);

/* text.c */
int classify_token(const char *s);
const char *month_name(int m);
int count_words(const char *s);
void reverse_words(char *s);
int parse_number(const char *s, u32 *out);

/* arith.c */
u64 checksum64(const u8 *p, size_t n);
s64 scale_fixed(s64 value, s64 num, s64 den);
u32 isqrt64(u64 v);
u64 power_mod(u64 base, u64 exp, u64 mod);
int days_between(int y1, int m1, int d1, int y2, int m2, int d2);

/* vm.c */
s64 run_program(const u8 *code, size_t size);

/* records.c */
struct account {
  char name[16];
  s64 balance;
  u16 flags;
  struct account *next;
};
void sort_accounts(struct account *a, int n, int (*cmp)(const struct account *, const struct account *));
int by_name(const struct account *x, const struct account *y);
int by_balance(const struct account *x, const struct account *y);
struct account *find_account(struct account *head, const char *name);
s64 total_balance(const struct account *head);
int run_commands(const char *script, struct account *accounts, int n);

#endif
