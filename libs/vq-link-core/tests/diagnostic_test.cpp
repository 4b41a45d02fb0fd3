/*
 * Pins down the text a link diagnostic turns into, how a list of diagnostics is judged and filled,
 * and what a link context holds. Expected results sit mainly in tables walked by a loop, so a new
 * case is one more row. The tests share no state: each builds its own values and compares them
 * with the result.
 */
#include <gtest/gtest.h>

#include "vq/fs/real_fs.hpp"
#include "vq/link/context.hpp"
#include "vq/link/diagnostic.hpp"

namespace vq::link {
namespace {

TEST(LinkDiagnostic, Formats) {
  // The empty file name makes the formatter put vq-link in front, for a warning just as for the
  // error about missing inputs.
  const LinkDiagnostic warning{"", "odd", DiagnosticSeverity::Warning};
  struct Case {
    LinkDiagnostic diagnostic;
    const char* text;
  };
  const Case cases[] = {
      {link_error("a.o", "bad magic"), "a.o: error: bad magic"},
      {link_error("", "no inputs"), "vq-link: error: no inputs"},
      {link_error_owned("dir/b.o", std::string("size 12")), "dir/b.o: error: size 12"},
      {LinkDiagnostic{"c.o", "odd", DiagnosticSeverity::Warning}, "c.o: warning: odd"},
      {warning, "vq-link: warning: odd"},
      {link_warning_owned("lib.a", std::string("short member")), "lib.a: warning: short member"},
      {link_error("<linker>", "internal: x"), "<linker>: error: internal: x"},
      // Nothing is escaped or quoted, and no line end is added.
      {link_error("a.o", "a: b\nc \"d\""), "a.o: error: a: b\nc \"d\""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_link_diagnostic(c.diagnostic), c.text);
  EXPECT_EQ(link_error("a.o", "m").severity, DiagnosticSeverity::Error);
  // The numeric values are fixed too, so reordering the enumerators fails here even if the texts
  // above still match.
  EXPECT_EQ(static_cast<int>(DiagnosticSeverity::Error), 0);
  EXPECT_EQ(static_cast<int>(DiagnosticSeverity::Warning), 1);
}

TEST(LinkDiagnostic, AnyErrorCounts) {
  const LinkDiagnostic warning{"w.o", "w", DiagnosticSeverity::Warning};
  const LinkDiagnostic error = link_error("e.o", "e");
  struct Case {
    std::vector<LinkDiagnostic> list;
    bool has_error;
  };
  const Case cases[] = {
      {{}, false},
      {{warning}, false},
      {{warning, warning}, false},
      {{error}, true},
      {{warning, error}, true},
      {{error, warning}, true},
  };
  // Both predicates must agree on every list: one error at either end is enough, while an empty
  // list or warnings alone are not.
  for (const auto& c : cases) {
    EXPECT_EQ(has_error_diagnostic(c.list), c.has_error);
    EXPECT_EQ(has_link_errors(c.list), c.has_error);
  }
}

TEST(LinkDiagnostic, PushKeepsTheOrderFound) {
  std::vector<LinkDiagnostic> list;
  push_link_diagnostic(list, link_warning_owned("a.o", std::string("first")));
  push_link_error(list, "b.o", std::string("second"));
  push_link_error(list, "", std::string("third"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (LinkDiagnostic{"a.o", "first", DiagnosticSeverity::Warning}));
  EXPECT_EQ(list[1], (LinkDiagnostic{"b.o", "second", DiagnosticSeverity::Error}));
  EXPECT_EQ(list[2], (LinkDiagnostic{"", "third", DiagnosticSeverity::Error}));
}

TEST(LinkContext, NamesTheInterfaceNotTheService) {
  const auto fs = vq::fs::new_shared_real_fs();
  const LinkContext context{*fs};
  // Equal addresses show that the context refers to the caller's file system, which must therefore
  // outlive it.
  EXPECT_EQ(&context.fs, fs.get());
  EXPECT_EQ(debug_string(context), "LinkContext { fs: FileSystem }");
}

}  // namespace
}  // namespace vq::link
