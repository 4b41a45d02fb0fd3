#include "core/comment_table.hpp"

#include <cstdint>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_failure.hpp"

namespace zuviz {
namespace {

using Model = std::map<std::uint32_t, std::string>;

std::vector<std::pair<std::uint32_t, std::string>> listed(const CommentTable& table) {
  std::vector<std::pair<std::uint32_t, std::string>> all;
  table.for_each_in_order([&](std::uint32_t a, const std::string& text) { all.emplace_back(a, text); });
  return all;
}

std::vector<std::pair<std::uint32_t, std::string>> listed(const Model& model) { return {model.begin(), model.end()}; }

enum class Op { KeepFirst, Replace, Append };

struct Step {
  Op op;
  std::uint32_t address;
  const char* text;
};

void apply_to_table(CommentTable& table, const Step& s) {
  switch (s.op) {
    case Op::KeepFirst:
      table.try_emplace(s.address, s.text);
      break;
    case Op::Replace:
      table.insert_or_assign(s.address, s.text);
      break;
    case Op::Append:
      add_address_comment(table, s.address, s.text);
      break;
  }
}

void apply_to_model(Model& model, const Step& s) {
  switch (s.op) {
    case Op::KeepFirst:
      model.try_emplace(s.address, s.text);
      break;
    case Op::Replace:
      model.insert_or_assign(s.address, s.text);
      break;
    case Op::Append: {
      auto [it, fresh] = model.try_emplace(s.address, s.text);
      if (!fresh) it->second += std::string(" \u00B7 ") + s.text;
      break;
    }
  }
}

void apply(CommentTable& table, Model& model, const Step& s) {
  const bool fresh = !model.contains(s.address);
  if (s.op == Op::KeepFirst)
    EXPECT_EQ(table.try_emplace(s.address, s.text), fresh) << s.address;
  else
    apply_to_table(table, s);
  apply_to_model(model, s);
}

// Every way in, in and out of address order, against a map: comments added
// below the last one (and at the ends of the address space) are found, kept
// or replaced as a map does, and listed in address order.
TEST(CommentTable, AgreesWithAMapInAndOutOfOrder) {
  const Step steps[] = {
      {Op::KeepFirst, 0x100, "GEMDOS Cconws"},
      {Op::KeepFirst, 0x104, "XBIOS Supexec"},
      {Op::KeepFirst, 0x100, "not kept"},
      {Op::KeepFirst, 0x0FE, "below the last"},
      {Op::KeepFirst, 0, "address 0"},
      {Op::KeepFirst, 0xFFFFFFFF, "the last address"},
      {Op::KeepFirst, 0x102, "between two"},
      {Op::Append, 0x104, "second text"},
      {Op::Append, 0x0FE, "joins a scattered one"},
      {Op::Append, 0x200, "new through append"},
      {Op::Replace, 0x100, "replaced"},
      {Op::Replace, 0, "replaced at 0"},
      {Op::Replace, 0x0FC, "new through replace"},
      {Op::Append, 0x104, "third text"},
      {Op::KeepFirst, 0x204, "GEMDOS Cconws"},
  };
  CommentTable table;
  Model model;
  for (const Step& s : steps) {
    apply(table, model, s);
    ASSERT_EQ(table.size(), model.size());
    for (const auto& [a, text] : model) {
      const std::string* found = table.find(a);
      ASSERT_NE(found, nullptr) << a;
      EXPECT_EQ(*found, text) << a;
    }
  }
  EXPECT_EQ(listed(table), listed(model));
  for (const std::uint32_t absent : {1u, 0xFFu, 0x101u, 0x106u, 0xFFFFFFFEu}) {
    EXPECT_FALSE(table.contains(absent)) << absent;
    EXPECT_EQ(table.find(absent), nullptr) << absent;
  }
  EXPECT_THROW((void)table.at(0x101), std::out_of_range);
  EXPECT_EQ(table.at(0x104), "XBIOS Supexec \u00B7 second text \u00B7 third text");
}

// Two tables with the same comments are equal whatever order made them, and
// one text more or less, or another text, tells them apart.
TEST(CommentTable, EqualityIsByContent) {
  CommentTable up;
  CommentTable down;
  for (std::uint32_t a = 0; a < 64; a += 2) up.try_emplace(a, a % 4 == 0 ? "even" : "odd");
  for (std::uint32_t a = 64; a-- > 0;) {
    if (a % 2 == 0) down.try_emplace(a, a % 4 == 0 ? "even" : "odd");
  }
  EXPECT_EQ(up, down);
  CommentTable other = down;
  other.insert_or_assign(8, "odd");
  EXPECT_NE(up, other);
  CommentTable more = down;
  more.try_emplace(65, "even");
  EXPECT_NE(up, more);
  EXPECT_NE(more, up);
}

// A program of system calls has the same comment at every second address:
// each text is kept once, and a text handed out stays readable while the
// table grows to many times its size.
TEST(CommentTable, SharesTextsAndKeepsThemInPlace) {
  CommentTable table;
  table.try_emplace(0, "XBIOS Initmous");
  const std::string* first = table.find(0);
  for (std::uint32_t a = 2; a < 200000; a += 2) table.try_emplace(a, a % 3 == 0 ? "XBIOS Initmous" : "BIOS Bconout");
  // Out of order too, so both stores grow.
  for (std::uint32_t a = 199999; a > 100000; a -= 2) table.try_emplace(a, "XBIOS Initmous");
  EXPECT_EQ(table.size(), 100000u + 50000u);
  EXPECT_EQ(table.text_count(), 2u);
  EXPECT_EQ(*first, "XBIOS Initmous");
  EXPECT_EQ(table.find(3 * 1000), table.find(0)) << "one text, one place";
  // A join makes one new text, shared by every address that gets it.
  add_address_comment(table, 4, "second");
  add_address_comment(table, 8, "second");
  EXPECT_EQ(table.text_count(), 3u);
  EXPECT_EQ(*table.find(4), "BIOS Bconout \u00B7 second");
}

// An allocation that fails anywhere in an add (the text pool, the sorted
// store, the scattered store, or the joined text) leaves every comment as it
// was and the new one absent, and the table takes it afterwards.
TEST(CommentTable, FailedAddLeavesTheTableAsItWas) {
  const Step next[] = {
      {Op::KeepFirst, 0x10000, "a text never seen"},            // ascending, new text
      {Op::KeepFirst, 0x00054, "a text never seen"},            // scattered
      {Op::Append, 0x00010, "more than a short string holds"},  // joined text
      {Op::Replace, 0x00020, "a replacement longer than a short string"},
  };
  for (const Step& s : next) {
    for (std::uint64_t nth = 1;; ++nth) {
      CommentTable table;
      Model model;
      // Each store full to its last slot, so that the next add grows it.
      for (std::uint32_t a = 0; a < 0x4000; a += 0x10) {
        const std::string text = "site " + std::to_string(a % 0x300);
        table.try_emplace(a, text);
        model.try_emplace(a, text);
      }
      for (std::uint32_t a = 0x4008; a > 0x8; a -= 0x10) {
        table.try_emplace(a, "odd");
        model.try_emplace(a, "odd");
      }
      const auto before = listed(table);
      bool threw = false;
      bool fired = false;
      {
        const fault_injection::AllocationFailure failure(nth);
        try {
          apply_to_table(table, s);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        fired = failure.fired();
      }
      if (!fired) {
        EXPECT_FALSE(threw);
        EXPECT_GT(nth, 1u) << "the add made no allocation at all";
        break;
      }
      ASSERT_TRUE(threw) << "allocation " << nth << " failed unseen";
      EXPECT_EQ(listed(table), before) << s.address << ", failing allocation " << nth;
      apply_to_table(table, s);
      apply_to_model(model, s);
      EXPECT_EQ(listed(table), listed(model)) << s.address << ", failing allocation " << nth;
    }
  }
}

// A pass's additions over the comments made before it, taken in by their
// owner, leave every address as the same steps made in place would: a keep-
// first that meets a comment beneath, a join and a replacement of one, new
// comments above and below the last, and steps repeated inside the pass,
// which see the pass's own additions. Until taken in, the table beneath is
// untouched and the additions list only what the pass made.
TEST(CommentTable, AdditionsTakenInAgreeWithStepsMadeInPlace) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::uint32_t> own;  // the addresses the additions list
  };
  const Case cases[] = {
      {"keep-first meets a comment beneath", {{Op::KeepFirst, 0x100, "lost"}, {Op::KeepFirst, 0x102, "kept"}}, {0x102}},
      {"joins onto one beneath, twice", {{Op::Append, 0x104, "second"}, {Op::Append, 0x104, "third"}}, {0x104}},
      {"replaces one beneath", {{Op::Replace, 0x0F0, "replaced"}}, {0x0F0}},
      {"new below and above the last",
       {{Op::Append, 0x080, "below"}, {Op::KeepFirst, 0x400, "above"}, {Op::KeepFirst, 0x080, "not again"}},
       {0x080, 0x400}},
      {"a pass's own comment joined and replaced",
       {{Op::KeepFirst, 0x200, "own"}, {Op::Append, 0x200, "joined"}, {Op::Replace, 0x100, "x"},
        {Op::Append, 0x100, "y"}},
       {0x100, 0x200}},
      {"nothing added", {{Op::KeepFirst, 0x0F0, "beneath already"}}, {}},
  };
  for (const Case& c : cases) {
    CommentTable table{{0x0F0, "scattered one"}, {0x100, "GEMDOS Cconws"}, {0x104, "XBIOS Supexec"}};
    table.try_emplace(0x0F8, "below the last");
    CommentTable in_place = table;
    const CommentTable before = table;
    CommentTable additions = CommentTable::over(table);
    for (const Step& s : c.steps) {
      apply_to_table(additions, s);
      apply_to_table(in_place, s);
    }
    EXPECT_EQ(table, before) << c.what;
    std::vector<std::uint32_t> own;
    additions.for_each_in_order([&](std::uint32_t a, const std::string&) { own.push_back(a); });
    EXPECT_EQ(own, c.own) << c.what;
    for (const std::uint32_t a : {0x080u, 0x0F0u, 0x0F8u, 0x100u, 0x102u, 0x104u, 0x200u, 0x400u}) {
      const std::string* seen = additions.find(a);
      const std::string* made = in_place.find(a);
      ASSERT_EQ(seen == nullptr, made == nullptr) << c.what << " at " << a;
      if (seen != nullptr) {
        EXPECT_EQ(*seen, *made) << c.what << " at " << a;
      }
    }
    table.take_additions(std::move(additions));
    EXPECT_EQ(listed(table), listed(in_place)) << c.what;
  }
}

// Additions belong to the table they were made over: taken into another,
// they are refused and that table stays as it was; a cursor, which prints
// the comments of a run, refuses a table of additions.
TEST(CommentTable, AdditionsGoOnlyIntoTheirOwnTable) {
  const CommentTable first{{0x10, "first"}};
  CommentTable other{{0x10, "other"}};
  CommentTable additions = CommentTable::over(first);
  add_address_comment(additions, 0x10, "joined");
  EXPECT_TRUE(additions.holds_additions());
  EXPECT_THROW(other.take_additions(std::move(additions)), std::invalid_argument);
  EXPECT_EQ(listed(other), (std::vector<std::pair<std::uint32_t, std::string>>{{0x10, "other"}}));
  EXPECT_THROW(CommentTable::Cursor{additions}, std::invalid_argument);
  EXPECT_FALSE(other.holds_additions());
}

// A cursor answers what `find` answers, the same text in the same place,
// however the asks go: comments below the first address asked, comments
// in the sorted store and out of order, two joined at one address, an
// address asked twice, asks that go down, jump far or pass the last one.
TEST(CommentTableCursor, AnswersAsFindDoesForEveryOrderOfAsks) {
  CommentTable table;
  for (std::uint32_t a = 0x1000; a < 0x1400; a += 4) table.try_emplace(a, "sorted " + std::to_string(a));
  for (std::uint32_t a = 0x13FE; a > 0x1000; a -= 8) table.try_emplace(a, "scattered " + std::to_string(a));
  table.try_emplace(0, "address 0");
  table.try_emplace(0x0FFE, "before the first line");
  table.try_emplace(0xFFFFFFFF, "the last address");
  add_address_comment(table, 0x1100, "second at one address");
  add_address_comment(table, 0x13F6, "second on a scattered one");

  struct Case {
    const char* what;
    std::vector<std::uint32_t> asks;
  };
  const auto every = [](std::uint32_t from, std::uint32_t to, std::uint32_t step) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t a = from; a < to; a += step) out.push_back(a);
    return out;
  };
  const Case cases[] = {
      {"every word in order, from past the first comments", every(0x1000, 0x1404, 2)},
      {"every byte in order", every(0x0FF0, 0x1410, 1)},
      {"one address asked twice, then on", {0x1004, 0x1004, 0x1006, 0x1006, 0x1008}},
      {"going down", {0x1200, 0x1100, 0x1100, 0x0FFE, 0, 0x13F6, 0x1002}},
      {"down to a sorted comment, then up to a scattered one", {0x13FA, 0x1100, 0x1106, 0x1108}},
      {"jumps over many comments, both ways", {0x1002, 0x13FE, 0x1006, 0xFFFFFFFF, 0x1100, 0xFFFFFFFF}},
      {"past the last comment and back", {0xFFFFFFFE, 0xFFFFFFFF, 0x1400, 0x13FC, 0x13FE}},
      {"the first ask above every comment", {0xFFFFFFFF, 0, 1}},
  };
  for (const Case& c : cases) {
    CommentTable::Cursor cursor(table);
    for (const std::uint32_t a : c.asks) {
      EXPECT_EQ(cursor.find(a), table.find(a)) << c.what << ", at 0x" << std::hex << a;
    }
  }

  CommentTable::Cursor cursor(table);
  const auto text_at = [&](std::uint32_t a) {
    const std::string* found = cursor.find(a);
    return found != nullptr ? *found : std::string("(none)");
  };
  EXPECT_EQ(text_at(0x0FFE), "before the first line");
  EXPECT_EQ(text_at(0x1100), "sorted 4352 \u00B7 second at one address");
  EXPECT_EQ(text_at(0x1102), "(none)");
  EXPECT_EQ(text_at(0x13F6), "scattered 5110 \u00B7 second on a scattered one");
  EXPECT_EQ(text_at(0x13F8), "sorted 5112");
  EXPECT_EQ(text_at(0xFFFFFFFF), "the last address");
  EXPECT_EQ(text_at(0), "address 0");
}

// Over a table of many comments, asks in an order no walk keeps (runs up,
// drops, repeats) are each answered as `find` answers, and a cursor of an
// empty table answers none.
TEST(CommentTableCursor, AnswersAsFindOverManyComments) {
  CommentTable table;
  for (std::uint32_t a = 0; a < 40000; a += 6) table.try_emplace(a, a % 5 == 0 ? "five" : "other");
  for (std::uint32_t a = 40001; a > 14; a -= 14) table.try_emplace(a, "odd");
  CommentTable::Cursor cursor(table);
  std::uint32_t seed = 12345;
  std::uint32_t a = 0;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t r = seed >> 16;
    if (r % 16 == 0) {
      a = r % 41000;  // anywhere, mostly down
    } else if (r % 16 == 1) {
      // the same address again
    } else {
      a += r % (r % 4 == 0 ? 600 : 8);  // on, a little or far
    }
    ASSERT_EQ(cursor.find(a), table.find(a)) << "ask " << i << " at " << a;
  }
  const CommentTable empty;
  CommentTable::Cursor none(empty);
  for (const std::uint32_t at : {0u, 4u, 0u, 0xFFFFFFFFu}) EXPECT_EQ(none.find(at), nullptr) << at;
}

}  // namespace
}  // namespace zuviz
