// INCLUDE, INCBIN, INCDIR and the macro calls of statements, over files of
// an in-memory file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directive_source.hpp"
#include "test_support.hpp"
#include "vq/assembler/directives_files.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/macro.hpp"

namespace vq::assembler {
namespace {

using testing::DirectiveSource;

// The source as /src/main.s, with the files beside it.
struct Project : DirectiveSource {
  explicit Project(std::string source, std::vector<std::pair<std::string, std::string>> files = {},
                   AsmDialect dialect = AsmDialect::Devpac3)
      : DirectiveSource(std::move(source), dialect) {
    a.source_name = "/src/main.s";
    EXPECT_TRUE(fs.create_dir_all("/src"));
    for (const auto& [name, content] : files) {
      const std::filesystem::path path = "/src/" + name;
      EXPECT_TRUE(fs.create_dir_all(path.parent_path()));
      EXPECT_TRUE(fs.write(path, std::vector<std::uint8_t>(content.begin(), content.end())));
    }
  }
  std::uint64_t locals() const { return a.exec.local_scope_counter; }
};

const std::string kTenBytes = "0123456789";

TEST(FileDirectives, IncbinSkipAndLength) {
  struct Case {
    const char* source;
    std::uint32_t first_pass_size;
    std::string final_bytes;
    std::vector<std::string> first_messages;
    std::vector<std::string> final_messages;
  };
  const Case cases[] = {
      {" incbin data.bin\n", 10, kTenBytes, {}, {}},
      {" incbin data.bin,4\n", 6, "456789", {}, {}},
      {" incbin data.bin,4,3\n", 3, "456", {}, {}},
      {" incbin data.bin,4,7\n", 0, "", {"incbin 'data.bin': skip+length (11) exceeds file size (10)"},
       {"incbin 'data.bin': skip+length (11) exceeds file size (10)"}},
      {" incbin data.bin,12\n", 0, "", {"incbin 'data.bin': skip+length (12) exceeds file size (10)"},
       {"incbin 'data.bin': skip (12) exceeds file size (10)"}},
      {" incbin nothing.bin\n", 0, "", {"incbin: file not found: 'nothing.bin'"},
       {"incbin: file not found: 'nothing.bin'"}},
  };
  for (const Case& c : cases) {
    Project first(c.source, {{"data.bin", kTenBytes}});
    first.run(false);
    EXPECT_EQ(first.text_size(), c.first_pass_size) << c.source;
    EXPECT_TRUE(first.a.text.content.empty()) << c.source;  // nothing read before the final pass
    EXPECT_EQ(first.messages(), c.first_messages) << c.source;

    Project final_pass(c.source, {{"data.bin", kTenBytes}});
    final_pass.run(true);
    EXPECT_EQ(std::string(final_pass.a.text.content.begin(), final_pass.a.text.content.end()), c.final_bytes)
        << c.source;
    EXPECT_EQ(final_pass.messages(), c.final_messages) << c.source;
  }
}

TEST(FileDirectives, IncbinInBssIsDropped) {
  Project p(" bss\n incbin data.bin\n", {{"data.bin", kTenBytes}});
  p.a.current_kind = 2;
  p.statements.erase(p.statements.begin());
  p.sink = new_diagnostic_sink(testing::levels_with(DiagnosticCategory::DirectiveDropped, 1));
  p.run(true);
  EXPECT_EQ(p.messages(),
            std::vector<std::string>{"incbin 'data.bin' in BSS section ignored — BSS is zero-fill only"});
  EXPECT_EQ(section_size(p.a.bss), 0u);
}

TEST(FileDirectives, IncludeOnce) {
  // A file that asks to be included once and includes itself is read once.
  Project self(" include inc.s\n", {{"inc.s", " opt inconce\n include inc.s\n local\n"}});
  self.run();
  EXPECT_TRUE(self.messages().empty()) << self.messages().front();
  EXPECT_EQ(self.locals(), 1u);

  // Once include-once is on, a file included again is skipped: the plain
  // file is recorded from its second inclusion on.
  Project mixed(" include plain.s\n include once.s\n include plain.s\n include plain.s\n include ONCE.S\n"
                " include ../src/once.s\n",
                {{"plain.s", " local\n"}, {"once.s", " opt inconce\n local\n"}});
  mixed.run();
  EXPECT_TRUE(mixed.messages().empty()) << mixed.messages().front();
  EXPECT_EQ(mixed.locals(), 3u);
  EXPECT_TRUE(mixed.a.exec.files_read.contains("/src/once.s"));
}

// A file that includes itself without include-once stops at the depth the
// splicer allows, with one report.
TEST(FileDirectives, RunTimeIncludeDepthIsBounded) {
  Project p(" include loop.s\n", {{"loop.s", " local\n include loop.s\n"}});
  p.run();
  EXPECT_EQ(p.messages(), std::vector<std::string>{"include depth limit exceeded (circular include?)"});
  EXPECT_EQ(p.locals(), kMaxRunTimeIncludeDepth);
  EXPECT_EQ(p.a.exec.include_depth, 0u);
  EXPECT_EQ(p.a.source_name, "/src/main.s");
}

TEST(FileDirectives, IncdirResolvesBesideTheCurrentFile) {
  Project p(" incdir sub\n incdir elsewhere\n", {{"sub/x.s", ""}});
  p.run();
  ASSERT_EQ(p.a.include_list.size(), 2u);
  EXPECT_EQ(p.a.include_list[0], "/src/sub");
  EXPECT_EQ(p.a.include_list[1], "elsewhere");
  ASSERT_EQ(p.a.exec.deferred_encodings.size(), 2u);
  EXPECT_EQ(p.a.exec.deferred_encodings[0].kind, 2);
  EXPECT_EQ(p.a.exec.deferred_encodings[0].path, "/src/sub");
  // The final pass records nothing for the layout driver.
  Project final_pass(" incdir sub\n", {{"sub/x.s", ""}});
  final_pass.run(true);
  EXPECT_TRUE(final_pass.a.exec.deferred_encodings.empty());
}

// A macro that calls itself stops at the expansion depth: one report for
// the one call refused, every level before it run. (The calls are FAIL's
// hook: instruction-form calls need the integer encoder.)
TEST(FileDirectives, SelfCallingMacroStopsAtDepth32) {
  Project p(" fail \"x\"\n", {}, AsmDialect::Vasm);
  define_macro(p.a.macros, "fail", " local\n fail \"again\"\n", {}, {}, {}, MacroKind::Block);
  p.run();
  EXPECT_EQ(p.messages(), std::vector<std::string>{"macro 'fail' exceeded recursion limit"});
  EXPECT_EQ(p.locals(), 32u);
  EXPECT_EQ(p.a.exec.expansion_depth, 0u);
}

TEST(FileDirectives, MacroCallsOfStatements) {
  // An invocation: the macro runs with its arguments; no macro is
  // reported in the final pass only, at the span the invocation carries.
  AsmStatement call(StatementKindCode::MacroInvocation, 0, 0);
  call.payload = MacroInvocationPayload{3, 8, "show", {"1", "two"}};
  for (const bool final_pass : {false, true}) {
    Project p("");
    define_macro(p.a.macros, "show", " print \"\\1/\\2\"\n", {}, {}, {}, MacroKind::Block);
    execute_macro_invocation(p.a, call, final_pass, p.sink);
    EXPECT_TRUE(p.messages().empty()) << p.messages().front();
    EXPECT_EQ(p.a.exec.message_queue, final_pass ? std::vector<std::string>{} : std::vector<std::string>{"1/two"});
  }
  AsmStatement none(StatementKindCode::MacroInvocation, 0, 0);
  none.payload = MacroInvocationPayload{3, 8, "nothing", {}};
  for (const bool final_pass : {false, true}) {
    Project q("");
    execute_macro_invocation(q.a, none, final_pass, q.sink);
    EXPECT_EQ(q.messages(), final_pass ? std::vector<std::string>{"undefined macro 'nothing'"}
                                       : std::vector<std::string>{});
    if (final_pass) {
      EXPECT_EQ(q.sink.records[0].start, 3u);
    }
  }
  Project deep("");
  define_macro(deep.a.macros, "show", " local\n", {}, {}, {}, MacroKind::Block);
  deep.a.exec.expansion_depth = kMaxExpansionDepth;
  execute_macro_invocation(deep.a, call, false, deep.sink);
  EXPECT_EQ(deep.messages(), std::vector<std::string>{"macro 'show' exceeded recursion limit of 32"});

  // A label alone on its line that names a macro calls it, without
  // arguments; its reports point at the label.
  AsmStatement line(StatementKindCode::Empty, 10, 14);
  AsmLabel label;
  label.name = "show";
  label.start = 10;
  label.end = 14;
  line.label = label;
  Project labelled("");
  define_macro(labelled.a.macros, "show", " local\n", {}, {}, {}, MacroKind::Block);
  execute_label_macro_call(labelled.a, line, false, labelled.sink);
  EXPECT_EQ(labelled.locals(), 1u);
  labelled.a.exec.expansion_depth = kMaxExpansionDepth;
  execute_label_macro_call(labelled.a, line, false, labelled.sink);
  EXPECT_EQ(labelled.messages(), std::vector<std::string>{"macro 'show' exceeded recursion limit"});
  EXPECT_EQ(labelled.sink.records[0].start, 10u);
}

TEST(FileDirectives, SymbolFileDirective) {
  Project p(" ls syms.ls\n", {{"syms.ls", std::string("START\0\x10\0\0\0", 10)}}, AsmDialect::Genpc);
  p.run();
  EXPECT_TRUE(p.messages().empty()) << p.messages().front();
  ASSERT_NE(find_symbol(p.a.symbols, "START"), nullptr);
  EXPECT_EQ(find_symbol(p.a.symbols, "START")->value, 0x10u);
  Project missing(" ls none.ls\n", {}, AsmDialect::Genpc);
  missing.run();
  EXPECT_EQ(missing.messages(), std::vector<std::string>{"can't open file <none.ls>"});
}

}  // namespace
}  // namespace vq::assembler
