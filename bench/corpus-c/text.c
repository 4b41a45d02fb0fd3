/* Strings and switch tables: a token classifier, names, word games. */
#include "corpus.h"

enum { TOK_NONE, TOK_NUMBER, TOK_WORD, TOK_OPERATOR, TOK_SPACE, TOK_QUOTE, TOK_OTHER };

int classify_token(const char *s) {
  switch (*s) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return TOK_NUMBER;
    case '+': case '-': case '*': case '/': case '%': case '=': case '<': case '>':
      return TOK_OPERATOR;
    case ' ': case '\t': case '\n': case '\r':
      return TOK_SPACE;
    case '"': case '\'':
      return TOK_QUOTE;
    case 0:
      return TOK_NONE;
    default:
      if ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || *s == '_') return TOK_WORD;
      return TOK_OTHER;
  }
}

const char *month_name(int m) {
  switch (m) {
    case 1: return "January of the year";
    case 2: return "February, the short one";
    case 3: return "March comes in like a lion";
    case 4: return "April showers";
    case 5: return "May flowers bloom";
    case 6: return "June, midsummer";
    case 7: return "July heat wave";
    case 8: return "August holidays";
    case 9: return "September, school again";
    case 10: return "October leaves fall";
    case 11: return "November fog rolls in";
    case 12: return "December, year's end";
    default: return "not a month at all";
  }
}

int count_words(const char *s) {
  int words = 0, in_word = 0;
  for (; *s; ++s) {
    const int t = classify_token(s);
    if (t == TOK_WORD || t == TOK_NUMBER) {
      if (!in_word) ++words;
      in_word = 1;
    } else {
      in_word = 0;
    }
  }
  return words;
}

static void reverse(char *from, char *to) {
  while (from < to) {
    const char c = *from;
    *from++ = *to;
    *to-- = c;
  }
}

void reverse_words(char *s) {
  char *start = s;
  char *p = s;
  for (;; ++p) {
    if (*p == ' ' || *p == 0) {
      reverse(start, p - 1);
      if (*p == 0) break;
      start = p + 1;
    }
  }
  reverse(s, p - 1);
}

int parse_number(const char *s, u32 *out) {
  u32 value = 0;
  int base = 10;
  if (s[0] == '$') {
    base = 16;
    ++s;
  } else if (s[0] == '%') {
    base = 2;
    ++s;
  }
  if (!*s) return 0;
  for (; *s && *s != ' ' && *s != '\n'; ++s) {
    int digit;
    if (*s >= '0' && *s <= '9') {
      digit = *s - '0';
    } else if (*s >= 'A' && *s <= 'F') {
      digit = *s - 'A' + 10;
    } else if (*s >= 'a' && *s <= 'f') {
      digit = *s - 'a' + 10;
    } else {
      return 0;
    }
    if (digit >= base) return 0;
    value = value * (u32)base + (u32)digit;
  }
  *out = value;
  return 1;
}
