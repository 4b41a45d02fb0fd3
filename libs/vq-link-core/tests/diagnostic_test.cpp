#include <gtest/gtest.h>

#include "vq/fs/real_fs.hpp"
#include "vq/link/context.hpp"
#include "vq/link/diagnostic.hpp"

namespace vq::link {
namespace {

TEST(LinkDiagnostic, Formats) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(format_link_diagnostic(c.diagnostic), c.text);
  EXPECT_EQ(link_error("a.o", "m").severity, DiagnosticSeverity::Error);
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
  for (const auto& c : cases) EXPECT_EQ(has_error_diagnostic(c.list), c.has_error);
}

TEST(LinkContext, DescribesItsFileSystem) {
  EXPECT_EQ(debug_string(LinkContext{vq::fs::new_shared_real_fs()}), "LinkContext { fs: RealFs }");
  EXPECT_EQ(debug_string(LinkContext{}), "LinkContext { fs: none }");
}

}  // namespace
}  // namespace vq::link
