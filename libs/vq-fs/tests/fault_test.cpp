/*
 * Tests the fault layer from its glob matcher up to the injector: the pattern functions first,
 * then rules that make chosen checks fail, the errors they yield, the byte accounting behind the
 * disk-full check, and counting under threads. The injector tests build their own FaultInjector,
 * so no counts or limits carry over from one test to the next. Within a test the order of checks
 * matters, because a check that a rule matches advances that rule's hit count and so changes what
 * later checks return.
 */
#include "vq/fs/mem/fault.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace vq::fs {
namespace {

// Which of `ops` checks on `path` fail: '.' passes, 'x' fails.
std::string outcomes(const FaultInjector& fi, FaultOp op, std::string_view path, int count) {
  std::string out;
  // Asking is not free of effect: although `fi` is const, a matching check advances the hit
  // counts, so calling this twice with the same arguments can give different strings.
  for (int i = 0; i < count; ++i) out += fi.check_fault(op, path) ? 'x' : '.';
  return out;
}

TEST(FaultGlob, MatchesBytewiseWithOneStarMemory) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // Several rows need the "*" to be widened after a first try: "*.o" meets the first ".o" of
  // "x.o.o" with text left over, so the star has to grow from "x" to "x.o". In "x.oo" no widening
  // helps, because the text has no second dot.
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "/any/path/at/all", true},
      {"/a/*", "/a/x", true},
      {"/a/*", "/a/x/y", true},  // "*" crosses "/"
      {"/a/*", "/a", false},
      {"/a/*", "/b/x", false},
      {"?", "", false},
      {"?", "\xc3\xa9", false},  // "?" is one byte, not one character
      {"??", "\xc3\xa9", true},
      {"a*b*c", "a__b__b__c", true},
      {"a*b*c", "a__b__b__", false},
      {"*.o", "x.o.o", true},
      {"*.o", "x.oo", false},
      {"A*", "a", false},  // case matters
      {"a**", "a", true},
      {"*x", "*x", true},  // a "*" facing a "*" is a literal match first
      {"a*", "a*", true},
      {"*a", "ba", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault_glob(c.pattern, c.text), c.match) << "'" << c.pattern << "' against '" << c.text << "'";
  }
}

TEST(FaultGlob, LeadingSlashesMatterOnNeitherSide) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  // The slashes at the front are dropped as a run, so "//a" equals "a", but one at the end still
  // counts. A pattern stays anchored at the start: "a/b" does not find "/x/a/b".
  const Case cases[] = {
      {"a/b", "/a/b", true},        {"/a/b", "a/b", true},     {"a/b", "/x/a/b", false},
      {"work/*.o", "/work/a.o", true}, {"/work/a.o", "work/a.o", true}, {"//a", "a", true},
      {"*", "", true},              {"a/b", "a/b/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault_pattern_matches(c.pattern, c.path), c.match) << "'" << c.pattern << "' against '" << c.path << "'";
  }
}

TEST(FaultInjector, NothingArmedPassesEverything) {
  FaultInjector fi;
  EXPECT_EQ(fi.debug_string(), "FaultInjector");
  for (auto op : {FaultOp::Read, FaultOp::Write, FaultOp::Open, FaultOp::CreateDir, FaultOp::Delete,
                  FaultOp::Metadata}) {
    EXPECT_FALSE(fi.check_fault(op, "/a/x"));
  }
  EXPECT_FALSE(fi.check_capacity(UINT64_MAX));
  EXPECT_EQ(fi.used_bytes(), 0u);
  // Having no limit is a state of its own, not a limit of 0 or of the largest number.
  EXPECT_FALSE(fi.capacity_limit());
}

TEST(FaultInjector, TriggersAndRuleOrder) {
  {
    FaultInjector fi;
    // A rule counts the checks that match both its kind and its pattern. Here the write to /a/x is
    // hit 1, the reads and /b/x are not hits, the first write to /a/y is hit 2 and fails, and the
    // second is hit 3 and passes.
    fi.add_rule({FaultOp::Write, "/a/*", FaultTrigger::on_nth(2), IoErrorKind::PermissionDenied});
    EXPECT_EQ(outcomes(fi, FaultOp::Write, "/a/x", 1), ".");
    EXPECT_EQ(outcomes(fi, FaultOp::Read, "/a/x", 3), "...");  // another kind does not count
    EXPECT_EQ(outcomes(fi, FaultOp::Write, "/b/x", 1), ".");   // nor does another path
    EXPECT_EQ(outcomes(fi, FaultOp::Write, "/a/y", 2), "x.");
    EXPECT_EQ(fi.rule_hits(), std::vector<std::uint64_t>{3});
  }
  {
    FaultInjector fi;
    // The one failure is shared by all the kinds the rule covers: the Metadata check uses it up,
    // so the later Open and Delete checks pass.
    fi.add_rule({FaultOp::All, "*", FaultTrigger::once(), IoErrorKind::Other});
    EXPECT_EQ(outcomes(fi, FaultOp::Metadata, "/q", 1), "x");
    EXPECT_EQ(outcomes(fi, FaultOp::Open, "/q", 2), "..");
    EXPECT_EQ(outcomes(fi, FaultOp::Delete, "", 1), ".");
  }
  {
    FaultInjector fi;
    fi.add_rule({FaultOp::All, "*", FaultTrigger::on_nth(5), IoErrorKind::NotFound});
    // Both rules match these reads, and they are asked in the order they were added. On checks 1
    // to 4 and 6 the first rule counts but does not fire, so the second gets its turn and supplies
    // PermissionDenied.
    fi.add_rule({FaultOp::Read, "*", FaultTrigger::always(), IoErrorKind::PermissionDenied});
    for (int i = 1; i <= 6; ++i) {
      SCOPED_TRACE(i);
      auto error = fi.check_fault(FaultOp::Read, "/f");
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), i == 5 ? IoErrorKind::NotFound : IoErrorKind::PermissionDenied);
    }
    // The fifth check ended at the first rule: the second saw five of six.
    EXPECT_EQ(fi.rule_hits(), (std::vector<std::uint64_t>{6, 5}));
  }
  {
    FaultInjector fi;
    fi.add_rule({FaultOp::Read, "/x", FaultTrigger::on_nth(0), IoErrorKind::Other});
    EXPECT_EQ(outcomes(fi, FaultOp::Read, "/x", 4), "....");  // the 0th check never comes
  }
}

TEST(FaultInjector, ErrorForms) {
  FaultInjector fi;
  fi.add_rule({FaultOp::All, "/a/*", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  auto error = fi.check_fault(FaultOp::Write, "/a/x");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), IoErrorKind::PermissionDenied);
  // The checked kind is named, not the rule's All.
  EXPECT_EQ(error->message(), "Injected fault: op=Write, path='/a/x', kind=PermissionDenied");
  // The byte 0xff cannot occur in UTF-8, so the message shows it as U+FFFD, the three bytes ef bf
  // bd. The rule matches the path all the same.
  error = fi.check_fault(FaultOp::CreateDir, "/a/\xff");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Injected fault: op=CreateDir, path='/a/\xef\xbf\xbd', kind=PermissionDenied");

  // A host code gives that code's error, whatever else the rule says.
  fi.reset();
  fi.add_rule({FaultOp::Open, "*", FaultTrigger::always(), ENOSPC});
  fi.add_rule({FaultOp::Delete, "*", FaultTrigger::always(), EACCES});
  error = fi.check_fault(FaultOp::Open, "/f");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->os_code(), ENOSPC);
  EXPECT_EQ(error->kind(), IoErrorKind::StorageFull);
  // Comparing whole errors, not just kinds, shows that an injected host code equals an error built
  // from that code alone.
  EXPECT_EQ(*error, IoError::from_os(ENOSPC));
  error = fi.check_fault(FaultOp::Delete, "/f");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, IoError::from_os(EACCES));
}

// The steps share one running byte count, which goes 60, 150, 60, 35, 0 and then the maximum, so
// moving a step changes the numbers after it.
TEST(FaultInjector, CapacityAndAccounting) {
  FaultInjector fi;
  fi.set_capacity_limit(100);
  fi.add_used(60);
  EXPECT_FALSE(fi.check_capacity(40));  // reaching the limit exactly is allowed
  auto full = fi.check_capacity(41);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind(), IoErrorKind::StorageFull);
  EXPECT_EQ(full->message(), "Injected disk full: capacity limit 100 bytes exceeded (currently 60 + 41 bytes)");
  EXPECT_EQ(fi.used_bytes(), 60u);  // a check changes nothing

  // Sums that would wrap around are refused, not let through.
  full = fi.check_capacity(UINT64_MAX);
  // 60 + UINT64_MAX wraps to 59, which a plain comparison with the limit of 100 would accept.
  ASSERT_TRUE(full);
  EXPECT_EQ(full->message(),
            "Injected disk full: capacity limit 100 bytes exceeded (currently 60 + 18446744073709551615 bytes)");
  fi.set_used(150);  // already past a limit that was lowered later
  // Even a request for zero bytes fails here, since 150 is already above 100.
  EXPECT_TRUE(fi.check_capacity(0));
  fi.set_capacity_limit(UINT64_MAX);
  // With 150 bytes in use, UINT64_MAX - 150 more lands exactly on the limit. One byte more would
  // wrap the sum to 0.
  EXPECT_FALSE(fi.check_capacity(UINT64_MAX - 150));
  EXPECT_TRUE(fi.check_capacity(UINT64_MAX - 149));

  fi.set_used(60);
  fi.release_used(25);
  EXPECT_EQ(fi.used_bytes(), 35u);
  // The count stops at both ends instead of wrapping: taking 36 from 35 gives 0, and adding 5 to
  // the maximum leaves the maximum.
  fi.release_used(36);
  EXPECT_EQ(fi.used_bytes(), 0u);
  fi.add_used(UINT64_MAX);
  fi.add_used(5);
  EXPECT_EQ(fi.used_bytes(), UINT64_MAX);

  fi.add_rule({FaultOp::All, "*", FaultTrigger::always(), IoErrorKind::Other});
  // A reset clears the rules with their hits, the limit and the byte count together.
  fi.reset();
  EXPECT_FALSE(fi.check_fault(FaultOp::Read, "/x"));
  EXPECT_TRUE(fi.rule_hits().empty());
  EXPECT_FALSE(fi.capacity_limit());
  EXPECT_EQ(fi.used_bytes(), 0u);
  EXPECT_FALSE(fi.check_capacity(UINT64_MAX));
}

TEST(FaultInjector, ConcurrentChecksCountEveryHit) {
  FaultInjector fi;
  // Four threads make 500 checks each, 2000 in all, so the 1000th falls somewhere in the middle.
  // If counting a hit and testing its number were not one step, two threads could both see 1000,
  // or neither could.
  fi.add_rule({FaultOp::Read, "*", FaultTrigger::on_nth(1000), IoErrorKind::Other});
  std::atomic<int> fired{0};
  {
    // The inner block ends the vector, and a jthread joins when it is destroyed, so the totals
    // below are read after the last check.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) fired += fi.check_fault(FaultOp::Read, "/x") ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(fi.rule_hits(), std::vector<std::uint64_t>{2000});
}

}  // namespace
}  // namespace vq::fs
