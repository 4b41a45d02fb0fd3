/* Structures, sorting through a compare function, a command interpreter
 * dispatching through a table of handlers. */
#include "corpus.h"

void sort_accounts(struct account *a, int n,
                   int (*cmp)(const struct account *, const struct account *)) {
  for (int i = 1; i < n; ++i) {
    struct account key = a[i];
    int j = i - 1;
    while (j >= 0 && cmp(&a[j], &key) > 0) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = key;
  }
  for (int i = 0; i < n; ++i) a[i].next = i + 1 < n ? &a[i + 1] : 0;
}

int by_name(const struct account *x, const struct account *y) { return strcmp(x->name, y->name); }

int by_balance(const struct account *x, const struct account *y) {
  return x->balance < y->balance ? -1 : x->balance > y->balance;
}

struct account *find_account(struct account *head, const char *name) {
  for (; head; head = head->next) {
    if (strcmp(head->name, name) == 0) return head;
  }
  return 0;
}

s64 total_balance(const struct account *head) {
  s64 sum = 0;
  for (; head; head = head->next) sum += head->balance;
  return sum;
}

struct context {
  struct account *accounts;
  int count;
  int errors;
};

typedef int (*handler)(struct context *, u32 argument);

static int do_deposit(struct context *c, u32 amount) {
  c->accounts[0].balance += amount;
  return 1;
}

static int do_withdraw(struct context *c, u32 amount) {
  if ((s64)amount > c->accounts[0].balance) {
    put_string("Insufficient funds for withdrawal\n");
    ++c->errors;
    return 1;
  }
  c->accounts[0].balance -= amount;
  return 1;
}

static int do_interest(struct context *c, u32 percent) {
  for (int i = 0; i < c->count; ++i) {
    c->accounts[i].balance += c->accounts[i].balance * percent / 100;
  }
  return 1;
}

static int do_report(struct context *c, u32 unused) {
  (void)unused;
  put_string("Report of every account follows\n");
  for (int i = 0; i < c->count; ++i) {
    put_string(c->accounts[i].name);
    put_char(' ');
    put_hex((u32)c->accounts[i].balance, 8);
    put_char('\n');
  }
  return 1;
}

static int do_quit(struct context *c, u32 unused) {
  (void)c;
  (void)unused;
  return 0;
}

static const struct {
  const char *name;
  handler run;
  u8 needs_argument;
} commands[] = {
    {"deposit", do_deposit, 1},   {"withdraw", do_withdraw, 1}, {"interest", do_interest, 1},
    {"report", do_report, 0},     {"quit", do_quit, 0},
};

int run_commands(const char *script, struct account *accounts, int n) {
  struct context c = {accounts, n, 0};
  char word[16];
  while (*script) {
    int len = 0;
    while (*script && *script != ' ' && *script != '\n' && len < 15) word[len++] = *script++;
    word[len] = 0;
    u32 argument = 0;
    if (*script == ' ') parse_number(++script, &argument);
    while (*script && *script != '\n') ++script;
    if (*script) ++script;
    int known = 0;
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
      if (strcmp(word, commands[i].name) != 0) continue;
      known = 1;
      if (commands[i].needs_argument && argument == 0) {
        put_string("Command needs a number\n");
        ++c.errors;
      } else if (!commands[i].run(&c, argument)) {
        return c.errors;
      }
    }
    if (!known) {
      put_string("Unknown command in script: ");
      put_string(word);
      put_char('\n');
      ++c.errors;
    }
  }
  return c.errors + count_words(script);
}
