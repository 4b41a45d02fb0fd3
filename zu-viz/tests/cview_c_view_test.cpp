// The C view of a whole code unit: the program findings (the way from the
// entry to main, the well-known library families, the system calls), each
// routine's summary findings, and the order and de-duplication of the
// result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "c_flow_fixtures.hpp"
#include "cview/c_view.hpp"

namespace zuviz {
namespace {

using c_flow_testing::a;
using c_flow_testing::d;
using c_flow_testing::decode_words;
using c_flow_testing::val;
using K = CAnnotationKind;
using E = FunctionEvidence;

struct CvTestUnit {
  FunctionDiscovery unit;

  RoutineRecord& add(std::uint32_t address, std::string name, std::vector<E> evidence = {},
                     std::vector<std::uint32_t> callees = {}) {
    RoutineRecord r;
    r.address = address;
    r.name = std::move(name);
    r.evidence = std::move(evidence);
    for (std::size_t i = 0; i < callees.size(); ++i) {
      r.calls.push_back(FunctionCall{address + 2 + 6 * static_cast<std::uint32_t>(i), callees[i], std::nullopt, false});
    }
    unit.routines.push_back(std::move(r));
    return unit.routines.back();
  }
  RoutineRecord& at(std::uint32_t address) {
    return *std::ranges::find(unit.routines, address, &RoutineRecord::address);
  }
  std::vector<CAnnotation> render(std::span<const AnnotationRecord> records = {}) {
    std::ranges::sort(unit.routines, {}, &RoutineRecord::address);
    return render_c_view(unit, no_text_reader(), records);
  }
};

CallFact cv_call(std::uint32_t address, std::optional<std::string> name) {
  CallFact call;
  call.address = address;
  call.name = std::move(name);
  call.result = ValueLocation{LocationRegister{d(0)}};
  call.result_type = CTypeInteger{4, true};
  return call;
}

CallArgument cv_argument(std::string parameter, SymbolicValue value, std::uint16_t offset, std::uint8_t slot = 4) {
  return CallArgument{std::move(parameter), ParameterDirection::In, CTypeInteger{4, true},
                      ValueLocation{LocationStack{offset, slot, slot}}, std::move(value)};
}

std::vector<std::string> cv_texts(const std::vector<CAnnotation>& notes, K kind) {
  std::vector<std::string> out;
  for (const CAnnotation& n : notes) {
    if (n.kind == kind) out.push_back(n.text);
  }
  return out;
}

using Texts = std::vector<std::string>;
using Addresses = std::vector<std::uint32_t>;

TEST(CView, PathFromTheEntryToMain) {
  struct Case {
    const char* what;
    std::function<void(CvTestUnit&)> build;
    Texts context;
    Addresses evidence;
  };
  const std::vector<Case> cases = {
      {"no routine marked as the entry",
       [](CvTestUnit& u) {
         u.add(0x100, "start", {E::GlobalSymbol}, {0x200});
         u.add(0x200, "main", {E::GlobalSymbol});
       },
       {}, {}},
      {"the entry is main",
       [](CvTestUnit& u) {
         u.add(0x100, "main", {E::ProgramEntry, E::GlobalSymbol}, {0x200});
         u.add(0x200, "helper", {E::DirectCall});
       },
       {"Program entry is main."}, {0x100}},
      {"main through a helper",
       [](CvTestUnit& u) {
         u.add(0x100, "start", {E::ProgramEntry}, {0x300, 0x200});
         u.add(0x200, "init", {E::DirectCall}, {0x400});
         u.add(0x300, "setup", {E::DirectCall});
         u.add(0x400, "_main", {E::GlobalSymbol, E::DirectCall});
       },
       {"Known path to main: start -> init -> _main."}, {0x100, 0x200, 0x400}},
      {"a main by alias only",
       [](CvTestUnit& u) {
         u.add(0x100, "start", {E::ProgramEntry}, {0x200});
         u.add(0x200, "entry_point", {E::GlobalSymbol}).aliases = {"_main"};
       },
       {"Known path to main: start -> entry_point."}, {0x100, 0x200}},
      {"two routines named _main",
       [](CvTestUnit& u) {
         u.add(0x100, "start", {E::ProgramEntry}, {0x200});
         u.add(0x200, "_main", {E::GlobalSymbol});
         u.add(0x300, "_main", {E::GlobalSymbol});
       },
       {}, {}},
      {"main without a global symbol",
       [](CvTestUnit& u) {
         u.add(0x100, "start", {E::ProgramEntry}, {0x200});
         u.add(0x200, "main", {E::DirectCall});
       },
       {}, {}},
      {"the later of two entries",
       [](CvTestUnit& u) {
         u.add(0x100, "first", {E::ProgramEntry});
         u.add(0x200, "second", {E::ProgramEntry}, {0x300});
         u.add(0x300, "main", {E::GlobalSymbol});
       },
       {}, {}},
      {"a call that leaves the unit",
       [](CvTestUnit& u) {
         u.add(0x100, "start", {E::ProgramEntry}, {0x900, 0x200});
         u.add(0x200, "main", {E::GlobalSymbol});
       },
       {"Known path to main: start -> main."}, {0x100, 0x200}},
  };
  for (const Case& c : cases) {
    CvTestUnit u;
    c.build(u);
    const std::vector<CAnnotation> notes = u.render();
    EXPECT_EQ(cv_texts(notes, K::Context), c.context) << c.what;
    if (!c.context.empty()) {
      EXPECT_EQ(notes.front().evidence, c.evidence) << c.what;
      EXPECT_EQ(notes.front().address, 0x100u) << c.what;
      EXPECT_EQ(notes.front().function, 0x100u) << c.what;
      EXPECT_EQ(notes.front().certainty, Certainty::Observed) << c.what;
    }
  }
}

// A chain of `links` calls from the entry to main; `fan_out` routines that
// the entry calls before the chain.
std::vector<CAnnotation> cv_chain(std::size_t links, std::size_t fan_out = 0) {
  CvTestUnit u;
  std::vector<std::uint32_t> first_calls;
  for (std::size_t i = 0; i < fan_out; ++i) {
    const auto at = 0x10000 + 0x10 * static_cast<std::uint32_t>(i);
    u.add(at, fmt::format("leaf{}", i));
    first_calls.push_back(at);
  }
  first_calls.push_back(0x1000);
  u.add(0x100, "start", {E::ProgramEntry}, first_calls);
  for (std::size_t i = 0; i < links; ++i) {
    const auto at = 0x1000 + 0x100 * static_cast<std::uint32_t>(i);
    if (i + 1 == links) {
      u.add(at, "main", {E::GlobalSymbol});
    } else {
      u.add(at, fmt::format("step{}", i), {}, {at + 0x100});
    }
  }
  return u.render();
}

TEST(CView, PathSearchBounds) {
  // Five calls make a path of six routines, the longest told.
  const std::vector<CAnnotation> five = cv_chain(5);
  ASSERT_EQ(cv_texts(five, K::Context).size(), 1u);
  EXPECT_EQ(five.front().text.substr(0, 40), "Known path to main: start -> step0 -> st");
  EXPECT_EQ(five.front().evidence.size(), 6u);
  EXPECT_TRUE(cv_texts(cv_chain(6), K::Context).empty());
  // The search gives up after 128 routines: main two calls away stays
  // found behind 120 other routines, not behind 130.
  EXPECT_EQ(cv_texts(cv_chain(2, 120), K::Context), Texts{"Known path to main: start -> step0 -> main."});
  EXPECT_TRUE(cv_texts(cv_chain(2, 130), K::Context).empty());
}

TEST(CView, KnownCallFamilies) {
  CvTestUnit u;
  u.add(0x100, "start", {E::ProgramEntry}).c_facts = RoutineFlow{};
  RoutineFlow one;
  one.calls = {cv_call(0x200, "_printf"), cv_call(0x206, "puts"), cv_call(0x20C, "_puts"),
               cv_call(0x212, "fopen"), cv_call(0x218, "malloc")};
  CallFact declared = cv_call(0x21E, "free");
  declared.user_declared = true;
  one.calls.push_back(declared);
  u.add(0x200, "one").c_facts = one;
  RoutineFlow two;
  for (const char* name : {"printf", "@puts", "printf", "puts", "_printf", "__puts", "getchar"}) {
    two.calls.push_back(cv_call(0x300 + 6 * static_cast<std::uint32_t>(two.calls.size()), name));
  }
  u.add(0x300, "two").c_facts = two;
  // No flow: its calls are not seen.
  u.add(0x400, "three", {}, {0x100});
  const std::vector<CAnnotation> notes = u.render();
  EXPECT_EQ(cv_texts(notes, K::Context), (Texts{"Known file calls: fopen.", "Known heap calls: malloc.",
                                                "Known standard stream calls: getchar, printf, puts."}));
  const auto stream = std::ranges::find(notes, "Known standard stream calls: getchar, printf, puts.", &CAnnotation::text);
  EXPECT_EQ(stream->evidence, (Addresses{0x200, 0x206, 0x20C, 0x300, 0x306, 0x30C, 0x312, 0x318}));

  CvTestUnit files;
  RoutineFlow flow;
  for (const char* name : {"rename", "fopen", "_fread", "fwrite", "fclose", "fseek", "ftell", "remove"}) {
    flow.calls.push_back(cv_call(0x100 + 6 * static_cast<std::uint32_t>(flow.calls.size()), name));
  }
  files.add(0x100, "start", {E::ProgramEntry}).c_facts = flow;
  EXPECT_EQ(cv_texts(files.render(), K::Context),
            Texts{"Known file calls: fclose, fopen, fread, fseek, ftell, fwrite, ...."});
  flow.calls.resize(6);
  files.at(0x100).c_facts = flow;
  EXPECT_EQ(cv_texts(files.render(), K::Context), Texts{"Known file calls: fclose, fopen, fread, fseek, fwrite, rename."});
}

TEST(CView, KnownOperatingSystemCalls) {
  CvTestUnit u;
  u.add(0x100, "start", {E::ProgramEntry}).instructions = {0x100, 0x104, 0x108};
  u.add(0x200, "reader").instructions = {0x200, 0x202, 0x206};
  const auto record = [](std::uint32_t address, AnnotationKind kind, std::optional<std::string> call) {
    AnnotationRecord r;
    r.address = address;
    r.kind = kind;
    r.call = std::move(call);
    return r;
  };
  const std::vector<AnnotationRecord> records = {
      record(0x206, AnnotationKind::TrapCall, "Fread"),
      record(0x104, AnnotationKind::TrapCall, "Fopen"),
      record(0x108, AnnotationKind::TrapCall, std::nullopt),  // counted, not named
      record(0x202, AnnotationKind::TrapArg, "Fclose"),       // not a call
      record(0x300, AnnotationKind::TrapCall, "Pterm"),       // outside every routine
      record(0x204, AnnotationKind::TrapCall, "Fwrite"),      // not an instruction of the routine
      record(0x200, AnnotationKind::TrapCall, "Fopen"),
  };
  const std::vector<CAnnotation> notes = u.render(records);
  ASSERT_EQ(cv_texts(notes, K::Context), Texts{"Known OS calls: Fopen, Fread."});
  EXPECT_EQ(notes.front().evidence, (Addresses{0x206, 0x104, 0x108, 0x200}));
  EXPECT_TRUE(u.render().empty());
  std::vector<AnnotationRecord> unnamed = {record(0x108, AnnotationKind::TrapCall, std::nullopt)};
  EXPECT_TRUE(u.render(unnamed).empty());

  // Seven names: the first six, then ", ..." and the sentence's period;
  // six names end with the period alone.
  CvTestUnit many;
  RoutineRecord& entry = many.add(0x100, "start", {E::ProgramEntry});
  std::vector<AnnotationRecord> calls;
  for (const char* name : {"Pterm", "Fopen", "Mshrink", "Fclose", "Cconws", "Fwrite", "Fread"}) {
    const auto at = 0x100 + 2 * static_cast<std::uint32_t>(calls.size());
    entry.instructions.push_back(at);
    calls.push_back(record(at, AnnotationKind::TrapCall, name));
  }
  EXPECT_EQ(cv_texts(many.render(calls), K::Context),
            Texts{"Known OS calls: Cconws, Fclose, Fopen, Fread, Fwrite, Mshrink, ...."});
  calls.pop_back();
  EXPECT_EQ(cv_texts(many.render(calls), K::Context), Texts{"Known OS calls: Cconws, Fclose, Fopen, Fwrite, Mshrink, Pterm."});
}

struct CvRoutineCase {
  const char* what;
  std::function<void(RoutineRecord&, RoutineFlow&, FunctionDiscovery&)> build;
  Texts function;  // the routine's findings of kind `function`
};

// The `function` findings of the routine at $100 built by the case.
Texts cv_routine_texts(const CvRoutineCase& c, std::vector<CAnnotation>* all = nullptr) {
  CvTestUnit u;
  RoutineRecord& r = u.add(0x100, "subject");
  RoutineFlow flow;
  flow.address = 0x100;
  c.build(r, flow, u.unit);
  u.at(0x100).c_facts = std::move(flow);
  std::vector<CAnnotation> notes = u.render();
  Texts texts;
  for (const CAnnotation& n : notes) {
    if (n.kind == K::Function && n.function == 0x100) texts.push_back(n.text);
  }
  if (all != nullptr) *all = std::move(notes);
  return texts;
}

FunctionContract cv_contract(std::string source, bool observed = false) {
  FunctionContract contract;
  contract.name = "subject";
  contract.source = std::move(source);
  contract.machine_observed = observed;
  contract.result_type = CTypeInteger{4, true};
  contract.result = ValueLocation{LocationRegister{d(0)}};
  return contract;
}

CallFact cv_memset(std::uint32_t address) {
  CallFact call = cv_call(address, "_memset");
  call.arguments = {cv_argument("s", val(SymEntryRegister{a(0)}), 4), cv_argument("c", val(SymConstant{0}), 8),
                    cv_argument("n", val(SymConstant{16}), 12)};
  return call;
}

TEST(CView, RoutineSummaries) {
  const SymbolicValue fp = val(SymCallResult{0x110, d(0)});
  const std::vector<CvRoutineCase> cases = {
      {"no flow facts", [](RoutineRecord&, RoutineFlow&, FunctionDiscovery&) {}, {}},
      {"two library candidates",
       [](RoutineRecord& r, RoutineFlow&, FunctionDiscovery&) { r.library_candidates = {"memcpy", "bcopy"}; },
       {"C identity unresolved: memcpy / bcopy."}},
      {"one library candidate",
       [](RoutineRecord& r, RoutineFlow&, FunctionDiscovery&) { r.library_candidates = {"memcpy"}; }, {}},
      {"user result of 16 bits",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("User contract: test");
         f.contract->result_type = CTypeInteger{2, std::nullopt};
       },
       {"User result: 16-bit at D0."}},
      {"user result void, no inputs",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("User contract: test");
         f.contract->result_type = CTypeVoid{};
         f.contract->parameters = std::vector<ContractParameter>{};
       },
       {"User result: void.", "User inputs: none."}},
      {"user result string pointer, with purpose and inputs",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("User contract: test");
         f.contract->result_type = CTypePointer{PointerRole::ResultStorage};
         f.contract->result = ValueLocation{LocationRegister{a(0)}};
         f.contract->purpose = "Finds the node";
         f.contract->parameters = std::vector<ContractParameter>{
             ContractParameter{"key", CTypeInteger{4, true}, ParameterDirection::In,
                               ValueLocation{LocationRegister{d(1)}}, false}};
       },
       {"User result: resultstorage pointer at A0.", "User: Finds the node", "User inputs: key at D1."}},
      {"library purpose",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("library");
         f.contract->purpose = "Copies memory";
         f.calls = {cv_call(0x110, "bcopy")};
       },
       {"Copies memory"}},
      {"the generic purpose gives way to the call",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("library");
         f.contract->purpose = "VBCC runtime / library function";
         f.calls = {cv_call(0x110, "bcopy")};
       },
       {"Calls bcopy."}},
      {"helper description, straight code",
       [](RoutineRecord& r, RoutineFlow& f, FunctionDiscovery& u) {
         f.contract = cv_contract("observed", true);
         f.calls = {cv_memset(0x110)};
         r.instructions = {0x110};
         u.instructions.emplace(0x110, decode_words(0x110, {0x4EB9, 0x0000, 0x0400}));
       },
       {"Fills incoming A0 with byte 0; 16 bytes."}},
      {"helper description behind a conditional branch",
       [](RoutineRecord& r, RoutineFlow& f, FunctionDiscovery& u) {
         f.contract = cv_contract("observed", true);
         f.calls = {cv_memset(0x110)};
         r.instructions = {0x10E, 0x110};
         u.instructions.emplace(0x10E, decode_words(0x10E, {0x6706}));  // BEQ
         u.instructions.emplace(0x110, decode_words(0x110, {0x4EB9, 0x0000, 0x0400}));
       },
       {"May fills incoming A0 with byte 0; 16 bytes."}},
      {"helper description in an incomplete routine",
       [](RoutineRecord& r, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("observed", true);
         f.calls = {cv_memset(0x110)};
         r.incomplete = true;
       },
       {"May fills incoming A0 with byte 0; 16 bytes."}},
      {"non-returning",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("observed", true);
         f.calls = {cv_call(0x110, "_exit")};
         f.non_returning = true;
       },
       {"Does not return; calls _exit."}},
      {"contract, call to a generated label",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("observed", true);
         f.calls = {cv_call(0x110, "sub_1A2B")};
       },
       {}},
      {"observed inputs with a named parameter",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("observed", true);
         f.contract->parameters = std::vector<ContractParameter>{
             ContractParameter{"count", CTypeInteger{4, true}, ParameterDirection::In,
                               ValueLocation{LocationRegister{d(0)}}, false},
             ContractParameter{"buf", CTypePointer{PointerRole::Buffer}, ParameterDirection::Out,
                               ValueLocation{LocationRegister{a(0)}}, false}};
         for (std::uint32_t i = 0; i < 10; ++i) f.inputs.push_back(InputFact{0x100 + 2 * i, val(SymUnknown{}), false});
       },
       {"Inputs observed: count at D0, buf at A0 [out]."}},
      {"observed inputs only on the stack",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("observed", true);
         f.contract->parameters = std::vector<ContractParameter>{
             ContractParameter{"stack+4", CTypeInteger{4, true}, ParameterDirection::In,
                               ValueLocation{LocationStack{4, 4, 4}}, false}};
       },
       {}},
      {"no contract, call to a generated label",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) { f.calls = {cv_call(0x110, "sub_1A2B")}; }, {}},
      {"no contract, named call",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) { f.calls = {cv_call(0x110, "_strlen")}; },
       {"Calls _strlen."}},
      {"no contract, call through a register",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.calls = {cv_call(0x110, std::nullopt)};
         f.calls[0].target_value = val(SymEntryRegister{a(2)});
       },
       {"Calls through incoming A2."}},
      {"no contract, call through an unknown value",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.calls = {cv_call(0x110, std::nullopt)};
         f.calls[0].target_value = val(SymUnknown{});
       },
       {}},
      {"no contract, unresolved target",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) { f.calls = {cv_call(0x110, std::nullopt)}; },
       {"Calls an unresolved target."}},
      {"no contract, unnamed call with a target",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.calls = {cv_call(0x110, std::nullopt)};
         f.calls[0].target = 0x400;
       },
       {}},
      {"file flow",
       [fp](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         CallFact read = cv_call(0x120, "_fread");
         read.arguments = {cv_argument("ptr", val(SymEntryRegister{a(0)}), 4), cv_argument("size", val(SymConstant{1}), 8),
                           cv_argument("n", val(SymConstant{64}), 12), cv_argument("stream", fp, 16)};
         CallFact close = cv_call(0x130, "_fclose");
         close.arguments = {cv_argument("stream", fp, 4)};
         f.calls = {cv_call(0x110, "_fopen"), read, close};
       },
       {"File flow: fopen result feeds fread and fclose."}},
      {"fclose of another stream",
       [fp](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         CallFact read = cv_call(0x120, "_fread");
         read.arguments = {cv_argument("ptr", val(SymEntryRegister{a(0)}), 4), cv_argument("size", val(SymConstant{1}), 8),
                           cv_argument("n", val(SymConstant{64}), 12), cv_argument("stream", fp, 16)};
         CallFact close = cv_call(0x130, "_fclose");
         close.arguments = {cv_argument("stream", val(SymCallResult{0x140, d(0)}), 4)};
         f.calls = {cv_call(0x110, "_fopen"), read, close, cv_call(0x140, "sub_2000")};
       },
       {"Calls: _fclose, _fopen, _fread."}},
      {"call list",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         for (const char* name : {"h", "g", "sub_10", "f", "e", "d", "c", "b", "a", "g"}) {
           f.calls.push_back(cv_call(0x110 + 6 * static_cast<std::uint32_t>(f.calls.size()), name));
         }
       },
       {"Calls: a, b, c, d, e, f, ...."}},
      // Cut at its last blank within 76 bytes, the list's end is a piece
      // of its own.
      {"call list in two pieces",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         for (const char* name : {"power_mod", "month_name", "isqrt64", "days_between", "checksum64", "__modsi3",
                                  "sort_accounts"}) {
           f.calls.push_back(cv_call(0x110 + 6 * static_cast<std::uint32_t>(f.calls.size()), name));
         }
       },
       {"Calls: __modsi3, checksum64, days_between, isqrt64, month_name, power_mod,", "...."}},
      {"calls only to generated labels",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.calls = {cv_call(0x110, "sub_10"), cv_call(0x116, "_L20"), cv_call(0x11C, std::nullopt)};
       },
       {}},
      {"call list under a declared contract",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.contract = cv_contract("library");
         f.calls = {cv_call(0x110, "f"), cv_call(0x116, "g")};
       },
       {}},
      {"dispatch table",
       [](RoutineRecord& r, RoutineFlow&, FunctionDiscovery&) {
         r.blocks = {FunctionBlock{0x100, 0x110, {0x110, 0x120}}, FunctionBlock{0x110, 0x120, {0x130, 0x140, 0x150}}};
       },
       {"Control flow: 3 recovered dispatch targets."}},
      {"returns 0 or 1",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.returns = {0x110, 0x120};
         f.exits = {ExitValue{0x110, d(0), val(SymConstant{1})}, ExitValue{0x120, d(0), val(SymConstant{0})}};
       },
       {"Returns D0 = 0 or 1."}},
      {"one return leaves D0 unknown",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.returns = {0x110, 0x120};
         f.exits = {ExitValue{0x110, d(0), val(SymConstant{1})}, ExitValue{0x120, d(0), val(SymUnknown{})}};
       },
       {}},
      {"one return without a D0 value",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.returns = {0x110, 0x120};
         f.exits = {ExitValue{0x110, d(0), val(SymConstant{1})}, ExitValue{0x110, a(0), val(SymConstant{1})}};
       },
       {}},
      {"the same value at both returns, A0 too",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.returns = {0x110, 0x120};
         f.exits = {ExitValue{0x110, d(0), val(SymConstant{7})}, ExitValue{0x120, d(0), val(SymConstant{7})},
                    ExitValue{0x110, a(0), val(SymEntryRegister{a(0)})},
                    ExitValue{0x120, a(0), val(SymEntryRegister{a(0)})}};
       },
       {"Returns D0 = 7.", "Returns A0 = incoming A0."}},
      {"three values",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.returns = {0x110, 0x120, 0x130};
         f.exits = {ExitValue{0x110, d(0), val(SymConstant{1})}, ExitValue{0x120, d(0), val(SymConstant{2})},
                    ExitValue{0x130, d(0), val(SymConstant{3})}};
       },
       {}},
      {"returns of an incomplete flow",
       [](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
         f.incomplete = true;
         f.returns = {0x110};
         f.exits = {ExitValue{0x110, d(0), val(SymConstant{1})}};
       },
       {}},
  };
  for (const CvRoutineCase& c : cases) EXPECT_EQ(cv_routine_texts(c), c.function) << c.what;
}

TEST(CView, FindingFieldsAndMemoryWrites) {
  std::vector<CAnnotation> all;
  const SymbolicValue buffer = val(SymEntryRegister{a(1)}, 4, {0x104});
  const auto write = [&](std::uint32_t at, std::optional<std::uint32_t> bytes, std::optional<SymbolicValue> length,
                         bool exact, SymbolicValue destination) {
    MemoryWrite w;
    w.at = at;
    w.destination = std::move(destination);
    w.bytes = bytes;
    w.length = std::move(length);
    w.exact = exact;
    return w;
  };
  const CvRoutineCase writes{
      "writes",
      [&](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
        f.calls = {cv_call(0x110, "read_block"), cv_call(0x120, "fill")};
        f.writes = {
            write(0x110, 16, std::nullopt, true, buffer),
            write(0x112, 16, std::nullopt, true, buffer),  // not made by a call
            write(0x120, std::nullopt, val(SymEntryRegister{d(1)}), false, buffer),
            write(0x120, 4, std::nullopt, true, val(SymUnknown{})),
        };
        // Of the writes of unknown extent only the first three are told.
        for (std::uint8_t i = 2; i < 7; ++i) {
          f.writes.push_back(write(0x120, std::nullopt, val(SymUnknown{}), false, val(SymEntryRegister{a(i)})));
        }
        f.writes.push_back(write(0x110, 16, std::nullopt, true, buffer));  // not next to its twin: kept
      },
      {"Calls: fill, read_block.", "May write 16 bytes at incoming A1.", "May write up to incoming D1 bytes at incoming A1.",
       "May write up to unresolved extent at incoming A2.", "May write up to unresolved extent at incoming A3.",
       "May write up to unresolved extent at incoming A4.", "May write 16 bytes at incoming A1."}};
  EXPECT_EQ(cv_routine_texts(writes, &all), writes.function);
  const auto found = std::ranges::find(all, "May write 16 bytes at incoming A1.", &CAnnotation::text);
  EXPECT_EQ(found->evidence, Addresses{0x104});
  EXPECT_EQ(found->certainty, Certainty::Observed);

  // A single helper call tells its write in its description.
  const CvRoutineCase helper{"helper write",
                             [&](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
                               f.contract = cv_contract("observed", true);
                               f.calls = {cv_memset(0x110)};
                               f.writes = {write(0x110, 16, std::nullopt, true, buffer)};
                             },
                             {"Fills incoming A0 with byte 0; 16 bytes."}};
  EXPECT_EQ(cv_routine_texts(helper), helper.function);

  // Identical findings at one address and kind once; the same text of
  // another kind stays.
  const CvRoutineCase twins{"twins",
                            [&](RoutineRecord&, RoutineFlow& f, FunctionDiscovery&) {
                              f.calls = {cv_call(0x110, "a"), cv_call(0x120, "b")};
                              f.writes = {write(0x110, 8, std::nullopt, true, buffer),
                                          write(0x110, 8, std::nullopt, true, buffer),
                                          write(0x120, 8, std::nullopt, true, buffer)};
                            },
                            {"Calls: a, b.", "May write 8 bytes at incoming A1."}};
  EXPECT_EQ(cv_routine_texts(twins), twins.function);
}

TEST(CView, OrderSectionsAndLongTexts) {
  CvTestUnit u;
  RoutineRecord& low = u.add(0x100, "low");
  low.section = ".text";
  low.library_candidates = {"a", "b"};
  low.c_facts = RoutineFlow{};
  RoutineRecord& entry = u.add(0x200, "start", {E::ProgramEntry}, {0x300});
  RoutineFlow flow;
  flow.calls = {cv_call(0x206, "puts")};
  entry.c_facts = flow;
  u.add(0x300, "main", {E::GlobalSymbol, E::DirectCall});
  RoutineRecord& wide = u.add(0x180, "wide");
  wide.library_candidates = {std::string(40, 'x'), std::string(40, 'y')};
  wide.c_facts = RoutineFlow{};
  const std::vector<CAnnotation> notes = u.render();
  std::vector<std::pair<std::uint32_t, K>> order;
  for (const CAnnotation& n : notes) order.emplace_back(n.address, n.kind);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, K>>{{0x100, K::Function},
                                                             {0x180, K::Function},
                                                             {0x180, K::Function},
                                                             {0x200, K::Context},
                                                             {0x200, K::Context},
                                                             {0x200, K::Function},
                                                             {0x206, K::Call}}));
  EXPECT_EQ(notes[0].section, std::optional<std::string>(".text"));
  EXPECT_EQ(notes[1].section, std::nullopt);
  EXPECT_EQ(notes[3].text, "Known path to main: start -> main.");
  EXPECT_EQ(notes[4].text, "Known standard stream calls: puts.");
  EXPECT_EQ(notes[5].text, "Calls puts.");
  for (const CAnnotation& n : notes) {
    EXPECT_LE(n.text.size(), kCPieceBytes) << n.text;
    EXPECT_TRUE(std::ranges::all_of(n.text, [](char c) { return c >= 0x20 && c < 0x7F; })) << n.text;
  }
}

TEST(CView, ForwardingWrapper) {
  // move.l d1,-(sp); move.l a1,-(sp); move.l a0,-(sp); jsr memcpy; rts
  const auto build = [](std::uint16_t first_push, bool with_branch, std::optional<FunctionContract> contract) {
    CvTestUnit u;
    RoutineRecord& r = u.add(0x100, "copy");
    r.instructions = {0x100, 0x102, 0x104, 0x106, 0x10C};
    u.unit.instructions.emplace(0x100, decode_words(0x100, {first_push}));
    u.unit.instructions.emplace(0x102, decode_words(0x102, {0x2F09}));
    u.unit.instructions.emplace(0x104, decode_words(0x104, {0x2F08}));
    u.unit.instructions.emplace(0x106, decode_words(0x106, {0x4EB9, 0x0000, 0x0400}));
    u.unit.instructions.emplace(0x10C, decode_words(0x10C, {with_branch ? std::uint16_t{0x60FE} : std::uint16_t{0x4E75}}));
    RoutineFlow f;
    CallFact call = cv_call(0x106, "_memcpy");
    call.arguments = {cv_argument("dst", val(SymEntryRegister{a(0)}, 4, {0x104}), 4),
                      cv_argument("src", val(SymEntryRegister{a(1)}, 4, {0x102}), 8),
                      cv_argument("n", val(SymEntryRegister{d(1)}, 4, {0x100}), 12)};
    f.calls = {call};
    f.contract = std::move(contract);
    r.c_facts = f;
    return u.render();
  };
  const auto at = [](const std::vector<CAnnotation>& notes, K kind) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const CAnnotation& n : notes) {
      if (n.kind == kind) out.emplace_back(n.address, n.text);
    }
    return out;
  };
  using Placed = std::vector<std::pair<std::uint32_t, std::string>>;
  const Placed forwarded = {{0x100, "n"}, {0x102, "src"}, {0x104, "dst"}};
  const std::vector<CAnnotation> wrapper = build(0x2F01, false, std::nullopt);
  EXPECT_TRUE(cv_texts(wrapper, K::Function).empty());
  EXPECT_EQ(at(wrapper, K::Argument), forwarded);
  EXPECT_EQ(at(build(0x2F01, false, cv_contract("observed", true)), K::Function), Placed{});

  // A word push where a long slot was passed, or a jump in the routine: no
  // wrapper; the arguments are named as any call's.
  const std::vector<CAnnotation> word = build(0x3F01, false, std::nullopt);
  EXPECT_EQ(cv_texts(word, K::Function), Texts{"Calls _memcpy."});
  EXPECT_EQ(cv_texts(word, K::Argument), (Texts{"_memcpy dst: incoming A0", "_memcpy src: incoming A1",
                                                "_memcpy n: incoming D1"}));
  EXPECT_EQ(cv_texts(build(0x2F01, true, std::nullopt), K::Function), Texts{"Calls _memcpy."});

  // Under a declared contract the arguments still go to their pushes, but
  // the routine is described.
  const std::vector<CAnnotation> declared = build(0x2F01, false, cv_contract("library"));
  EXPECT_EQ(cv_texts(declared, K::Function), Texts{"Copies incoming D1 bytes from incoming A1 to incoming A0."});
  EXPECT_EQ(at(declared, K::Argument), forwarded);
}

}  // namespace
}  // namespace zuviz
