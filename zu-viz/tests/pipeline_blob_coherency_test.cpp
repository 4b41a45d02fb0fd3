// The stages that grow the blob set after the first region walk: neighbours
// of blob starts join them, symbols naming screen and alert texts inside a
// blob start blobs of their own, and symbols inside blobs are settled.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/blob_coherency.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/stage_runner.hpp"

namespace zuviz {
namespace {

using Addrs = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;
namespace m = vq::m68k;

// The expected lists in these tests are written in ascending address order, so the comparison also
// relies on the set iterating in that order.
Addrs members(const AddressSet& set) { return {set.begin(), set.end()}; }

// ---------------------------------------------------------------------------
// Coherency sweeps

// The code test of the sweeps: code exactly where `code` says, and every
// question it was asked.
struct CodeAt {
  std::set<std::uint32_t> code;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
  // The returned function captures this object by pointer, so the CodeAt has to outlive it. The
  // answer depends on the start alone; the length is just recorded for tests that check the range.
  CodeRangeTest test() {
    return [this](std::uint32_t start, std::uint32_t length) {
      asked.emplace_back(start, length);
      return code.contains(start);
    };
  }
};

// Holds the inputs of one join_coherent_neighbours call as owned members, so a test can adjust
// them between construction and run(). Candidates are given in ascending order, since an item's
// length is the distance to the next one.
struct Sweep {
  explicit Sweep(Addrs c, AddressSet blobs = {}, std::uint32_t end = 0x3000)
      : candidates(std::move(c)), blob_starts(std::move(blobs)), text_end(end) {}

  Addrs candidates;
  AddressSet blob_starts;
  AddressSet code_refs;
  AddressSet walk_starts;
  std::uint32_t text_end = 0x3000;
  CodeAt code;

  Addrs run() {
    // The reference and walk sets go in as pointers to members, while blob_starts is passed
    // separately because the sweeps grow it in place. A test can therefore read the result from
    // the member as well as from the returned list.
    join_coherent_neighbours(CoherencyInputs{.candidates = candidates,
                                             .code_ref_targets = &code_refs,
                                             .walk_starts = &walk_starts,
                                             .text_end = text_end,
                                             .likely_code = code.test()},
                             blob_starts);
    return members(blob_starts);
  }
};

// The middle candidate $1004 is 12 bytes long, too long for the short-item sweeps, so whether it
// joins depends on the sandwich rule alone. Being read as code or being a code-reference target
// keeps it out; being a walk start does not.
TEST(CoherencyPass, SandwichJoinsAnyLengthBetweenTwoBlobStarts) {
  struct Case {
    const char* what;
    bool code;
    bool referenced;
    bool walk_start;
    bool joins;
  } cases[] = {
      {"data between two blobs", false, false, false, true},
      {"reads as code", true, false, false, false},
      {"a code-reference target", false, true, false, false},
      {"a walk start still joins by this rule", false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sweep s({0x1000, 0x1004, 0x1010}, {0x1000, 0x1010});
    if (c.code) s.code.code.insert(0x1004);
    if (c.referenced) s.code_refs.insert(0x1004);
    if (c.walk_start) s.walk_starts.insert(0x1004);
    const Addrs expected = c.joins ? Addrs{0x1000, 0x1004, 0x1010} : Addrs{0x1000, 0x1010};
    EXPECT_EQ(s.run(), expected);
  }
}

TEST(CoherencyPass, CodeTestCoversTheRangeUpToTheNextCandidateOrTheTextEnd) {
  // The text end $100B is itself put among the blob starts, so the last candidate has a blob on
  // both sides. Its length is $100B - $1008 = 3, measured to the text end because no candidate
  // follows.
  Sweep s({0x1000, 0x1002, 0x1004, 0x1008}, {0x1000, 0x1004, 0x100B}, 0x100B);
  s.code.code = {0x1002};
  EXPECT_EQ(s.run(), (Addrs{0x1000, 0x1004, 0x1008, 0x100B}));
  // $1002 passes the other tests of all three sweeps; its range is asked
  // about once.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> asked = {{0x1002, 2}, {0x1008, 3}};
  // $1000 and $1004 are missing here because they are blob starts already, and such candidates are
  // not put to the code test.
  EXPECT_EQ(s.code.asked, asked);
}

TEST(CoherencyPass, ShortItemsGrowBackFromABlobStartInOneSweep) {
  // This needs a sweep from high to low addresses: $2000 is 2 bytes before $2002 and joins, and
  // only then is $1FFC 4 bytes before a blob start. An upward sweep would test $1FFC too early.
  Sweep s({0x1FFC, 0x2000, 0x2002}, {0x2002});
  EXPECT_EQ(s.run(), (Addrs{0x1FFC, 0x2000, 0x2002}));

  // A blob start that is a walk start pulls nothing back.
  Sweep walked({0x1FFC, 0x2000, 0x2002}, {0x2002});
  // With $2000 refused, $1FFC has no blob start after it either, so the chain never begins.
  walked.walk_starts.insert(0x2002);
  EXPECT_EQ(walked.run(), (Addrs{0x2002}));
}

// Pins the limit on both sides: a gap of 4 bytes joins and one of 5 does not. In the two "after"
// cases the blob start comes first, and what counts is the candidate's own length up to the next
// candidate, not its distance from the blob.
TEST(CoherencyPass, ShortMeansUnderFiveBytesBeforeOrAfterABlobStart) {
  struct Case {
    const char* what;
    Addrs candidates;
    Addrs blobs;
    Addrs expected;
  } cases[] = {
      {"4 bytes before", {0x1000, 0x1004}, {0x1004}, {0x1000, 0x1004}},
      {"5 bytes before", {0x1000, 0x1005}, {0x1005}, {0x1005}},
      {"4 bytes long after", {0x0FF0, 0x1000, 0x1004, 0x1040}, {0x0FF0}, {0x0FF0, 0x1000}},
      {"5 bytes long after", {0x0FF0, 0x1000, 0x1005, 0x1040}, {0x0FF0}, {0x0FF0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sweep s(c.candidates);
    for (const auto a : c.blobs) s.blob_starts.insert(a);
    // Only the first gap is under test; the item after it is long.
    s.code.code = {0x1040};
    // In the third case $1000 joins, yet $1004 behind it does not: it runs to $1040, which is 60
    // bytes.
    EXPECT_EQ(s.run(), c.expected);
  }
}

TEST(CoherencyPass, ReferencedOrWalkedCandidatesNeverJoinAShortNeighbour) {
  for (const bool referenced : {true, false}) {
    SCOPED_TRACE(referenced ? "code-reference target" : "walk start");
    // Exactly one of the two sets receives $1002, so each pass of the loop tests one reason for
    // refusal. A code reference blocks all the rules, a walk start just the short-item ones.
    Sweep s({0x1000, 0x1002, 0x1004}, {0x1000, 0x1004});
    (referenced ? s.code_refs : s.walk_starts).insert(0x1002);
    const Addrs expected = referenced ? Addrs{0x1000, 0x1004} : Addrs{0x1000, 0x1002, 0x1004};
    // (A walk start is still taken by the sandwich rule.)
    EXPECT_EQ(s.run(), expected);
  }
  Sweep s({0x1000, 0x1002, 0x1040}, {0x1000});
  s.walk_starts.insert(0x1002);
  s.code.code = {0x1040};
  EXPECT_EQ(s.run(), (Addrs{0x1000}));
}

// Fixes the order of the sweeps. Once $1010 has joined, $1004 lies between two blob starts and
// would pass the sandwich rule, but that sweep is not repeated. Running the sweeps until nothing
// changes would alter this result.
TEST(CoherencyPass, SandwichSweepsBeforeTheShortItemsSeeThem) {
  // $1010 joins only by the backward sweep, after the sandwich sweep has
  // passed $1004, whose 12 bytes no later sweep takes.
  Sweep s({0x1000, 0x1004, 0x1010, 0x1012}, {0x1000, 0x1012});
  s.code.code = {0x1012};
  EXPECT_EQ(s.run(), (Addrs{0x1000, 0x1010, 0x1012}));
}

// With one candidate there is no earlier neighbour, so the text end is the only thing it can join.
// It must be a blob start and at most 4 bytes away.
TEST(CoherencyPass, ASingleCandidateJoinsOnlyAShortTextEndThatIsABlobStart) {
  struct Case {
    const char* what;
    std::uint32_t text_end;
    bool end_is_blob;
    bool joins;
  } cases[] = {
      {"4 bytes to a blob end", 0x1004, true, true},
      {"5 bytes to a blob end", 0x1005, true, false},
      {"the end is no blob start", 0x1004, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sweep s({0x1000}, {}, c.text_end);
    if (c.end_is_blob) s.blob_starts.insert(c.text_end);
    s.run();
    EXPECT_EQ(s.blob_starts.contains(0x1000), c.joins);
  }
  // Without candidates the blob starts come back unchanged and the code test is never called.
  Sweep none({}, {0x1000});
  EXPECT_EQ(none.run(), (Addrs{0x1000}));
  EXPECT_TRUE(none.code.asked.empty());
}

// ---------------------------------------------------------------------------
// Symbol passes

constexpr std::uint32_t kCoherentText = 0x10000;
constexpr std::uint32_t kTextEnd = kCoherentText + 0x100;

ProgramSymbol sym(std::string name, std::uint32_t value,
                  SymbolSegment segment = SymbolSegment::Text) {
  return ProgramSymbol{.name = std::move(name), .value = value, .segment = segment};
}

// A TEXT of $100 bytes of $FF with texts put in, the sets the symbol passes
// read and grow, and a code test that says code where `code` says.
struct Symbols {
  // The $FF filler forms neither VT-52 output nor an alert, so a symbol on untouched bytes is not
  // accepted for its contents.
  Symbols() : image(kTextEnd - kCoherentText, 0xFF) {}

  // The address must lie in the TEXT with room for the whole text, since nothing here checks the
  // range. A terminating NUL is written only if the view contains it, which is why callers append
  // one or give an explicit length.
  void put(std::uint32_t at, std::string_view text) {
    std::memcpy(image.data() + (at - kCoherentText), text.data(), text.size());
  }
  void put(std::uint32_t at, const Bytes& bytes) {
    std::memcpy(image.data() + (at - kCoherentText), bytes.data(), bytes.size());
  }
  // A boundary that starts a blob (or not).
  void boundary(std::uint32_t a, bool blob) {
    // The list is sorted again after each insertion, so tests may add boundaries in any order. A
    // blob is a boundary whose address is also in blob_starts; it reaches to the next boundary.
    boundaries.push_back(a);
    std::sort(boundaries.begin(), boundaries.end());
    if (blob) blob_starts.insert(a);
  }

  // The result points into this fixture's own sets, so it is built afresh for each call and must
  // not outlive the fixture.
  BlobSymbolInputs inputs() {
    return BlobSymbolInputs{.symbols = symbols,
                            .text_start = kCoherentText,
                            .text_end = kTextEnd,
                            .image = image,
                            .auto_labels = &auto_labels,
                            .code_ref_targets = &code_refs,
                            .symbol_vt52_addrs = &vt52,
                            .symbol_cstring_addrs = &cstrings,
                            .likely_code = code_test()};
  }
  // The passes write through these to the fixture's members, so tests inspect candidates,
  // blob_starts and boundaries after the call.
  BlobSets sets() { return BlobSets{candidates, blob_starts, boundaries}; }
  CodeRangeTest code_test() {
    return [this](std::uint32_t start, std::uint32_t length) {
      asked.emplace_back(start, length);
      return code.contains(start);
    };
  }

  Addrs ui_strings() { return settle_ui_string_symbols(inputs(), sets()); }
  Addrs interior() { return find_blob_interior_symbols(inputs(), sets()); }

  Bytes image;
  std::vector<ProgramSymbol> symbols;
  std::set<std::uint32_t> auto_labels;
  AddressSet code_refs, vt52, cstrings, candidates, blob_starts;
  Addrs boundaries;
  std::set<std::uint32_t> code;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
};

// These are 22 characters, so the alert takes 23 bytes ($17) with its NUL.
constexpr std::string_view kAlert = "[3][Disk full][Cancel]";  // and its NUL

// The alert at +$28 belongs to the piece that starts at +$20, the nearest boundary below it. If
// that piece is no blob, nothing changes, even though the next one at +$80 is a blob.
TEST(UnreachableUiStrings, AnAlertInsideABlobBecomesABlobStartAndABoundary) {
  for (const bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside a blob" : "outside any blob");
    Symbols f;
    f.put(kCoherentText + 0x28, std::string(kAlert) + '\0');
    f.boundary(kCoherentText + 0x20, inside);
    f.boundary(kCoherentText + 0x80, true);
    f.symbols = {sym("ERRMSG", kCoherentText + 0x28)};
    const Addrs accepted = f.ui_strings();
    if (inside) {
      EXPECT_EQ(accepted, (Addrs{kCoherentText + 0x28}));
      EXPECT_EQ(f.boundaries, (Addrs{kCoherentText + 0x20, kCoherentText + 0x28, kCoherentText + 0x80}));
      EXPECT_EQ(members(f.blob_starts), (Addrs{kCoherentText + 0x20, kCoherentText + 0x28, kCoherentText + 0x80}));
      EXPECT_EQ(members(f.candidates), (Addrs{kCoherentText + 0x28}));
    } else {
      EXPECT_TRUE(accepted.empty());
      EXPECT_EQ(f.boundaries, (Addrs{kCoherentText + 0x20, kCoherentText + 0x80}));
      EXPECT_EQ(members(f.blob_starts), (Addrs{kCoherentText + 0x80}));
      EXPECT_TRUE(f.candidates.empty());
    }
  }
  // Below the first boundary there is no blob to be inside.
  Symbols f;
  f.put(kCoherentText + 0x08, std::string(kAlert) + '\0');
  f.boundary(kCoherentText + 0x20, true);
  f.symbols = {sym("ERRMSG", kCoherentText + 0x08)};
  EXPECT_TRUE(f.ui_strings().empty());
}

// The symbol sits inside a blob in nearly all cases, so its name, segment, contents or membership
// in a known set decides. The last two cases leave $FF at the address and show that being in the
// VT-52 or C-string set is enough without matching bytes.
TEST(UnreachableUiStrings, WhichSymbolsTakePart) {
  constexpr std::uint32_t kAt = kCoherentText + 0x28;
  struct Case {
    const char* what;
    ProgramSymbol symbol;
    bool vt52_bytes;  // VT-52 text at the address, else plain bytes
    int known;        // 0 none, 1 auto label, 2 code-reference target, 3 candidate, 4 VT-52 set, 5 C-string set
    bool accepted;
  } cases[] = {
      {"VT-52 text", sym("CLS", kAt), true, 0, true},
      {"a listing's table label", sym("_T01A4", kAt), true, 0, false},
      {"a listing's code label", sym("_L0040", kAt), true, 0, false},
      {"not hexadecimal after _T", sym("_T01AX", kAt), true, 0, true},
      {"a reserved name", sym("D0", kAt), true, 0, false},
      {"a DATA symbol", sym("CLS", kAt, SymbolSegment::Data), true, 0, false},
      {"past the TEXT", sym("CLS", kTextEnd), true, 0, false},
      {"an automatic label", sym("CLS", kAt), true, 1, false},
      {"a code-reference target", sym("CLS", kAt), true, 2, false},
      {"already a candidate", sym("CLS", kAt), true, 3, false},
      {"neither VT-52 nor an alert", sym("CLS", kAt), false, 0, false},
      {"known VT-52 output", sym("CLS", kAt), false, 4, true},
      {"a known C string", sym("CLS", kAt), false, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Symbols f;
    if (c.vt52_bytes) f.put(kAt, Bytes{0x1B, 'E', 'H', 'i', 0x00});
    f.boundary(kCoherentText + 0x20, true);
    f.symbols = {c.symbol};
    // This is the symbol's own value, which differs from kAt in the case past the TEXT.
    const std::uint32_t a = c.symbol.value;
    if (c.known == 1) f.auto_labels.insert(a);
    if (c.known == 2) f.code_refs.insert(a);
    if (c.known == 3) f.candidates.insert(a);
    if (c.known == 4) f.vt52.insert(a);
    if (c.known == 5) f.cstrings.insert(a);
    EXPECT_EQ(f.ui_strings(), c.accepted ? Addrs{kAt} : Addrs{});
    EXPECT_EQ(f.blob_starts.contains(kAt), c.accepted);
  }
}

// A repeated address must be reported once and entered once. Two equal boundaries would enclose an
// empty piece.
TEST(UnreachableUiStrings, TwoSymbolsAtOneAddressLeaveOneBoundary) {
  Symbols f;
  f.put(kCoherentText + 0x28, std::string(kAlert) + '\0');
  f.boundary(kCoherentText + 0x20, true);
  f.symbols = {sym("ERRMSG", kCoherentText + 0x28), sym("ERRMSG2", kCoherentText + 0x28)};
  EXPECT_EQ(f.ui_strings(), (Addrs{kCoherentText + 0x28}));
  EXPECT_EQ(f.boundaries, (Addrs{kCoherentText + 0x20, kCoherentText + 0x28}));
}

// An interior symbol is always returned and made a candidate here; the contents only decide
// whether it also starts a blob. A symbol that points at an entry of a table of longs must not
// split the table.
TEST(BlobInteriorSymbols, StringsStartBlobsTablesOfSmallLongsDoNot) {
  struct Case {
    const char* what;
    std::uint32_t offset;  // of the symbol from the blob start
    bool table;            // the blob holds small longs, else C strings
    bool starts_blob;
  } cases[] = {
      {"the second string", 6, false, true},
      {"16 bytes into the table", 16, true, false},
      {"24 bytes into the table", 24, true, false},
      {"12 bytes: too short for a table", 12, true, true},
      {"18 bytes: not a whole entry", 18, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Symbols f;
    constexpr std::uint32_t kBlob = kCoherentText + 0x40;
    if (c.table) {
      // Eight longs of $00039A00. Offsets 16 and 24 fall on entries four and six, counted from
      // zero, with enough table before them. Offset 12 has just three entries before it, and 18
      // falls in the middle of an entry.
      for (std::uint32_t k = 0; k < 32; k += 4) f.put(kBlob + k, Bytes{0x00, 0x03, 0x9A, 0x00});
    } else {
      // The explicit length of 13 keeps both NULs; a view made from the bare literal would stop
      // after "First". The second string starts at 5 + 1 = 6.
      f.put(kBlob, std::string_view("First\0Second\0", 13));
    }
    f.boundary(kBlob, true);
    f.boundary(kBlob + 0x40, false);
    const std::uint32_t e = kBlob + c.offset;
    f.symbols = {sym("item", e)};
    EXPECT_EQ(f.interior(), (Addrs{e}));
    EXPECT_TRUE(f.candidates.contains(e));
    EXPECT_EQ(f.blob_starts.contains(e), c.starts_blob);
    // The code test reaches the next boundary.
    ASSERT_EQ(f.asked.size(), 1u);
    // For the second string this is $40 - 6 = 58 bytes. The question is asked once even when the
    // table rule then refuses the blob start.
    EXPECT_EQ(f.asked[0], std::make_pair(e, kBlob + 0x40 - e));
  }
}

// Offsets count from the opening bracket: the padding of line one covers 12 to 14, the | is at 15,
// "Two" starts at 16 and its spaces at 19. Those spaces lead to the X and not to a separator, so a
// symbol there does start a blob. The NUL is at 28.
TEST(BlobInteriorSymbols, InsideAnAlertOnlyTextStartsABlob) {
  constexpr std::uint32_t kBlob = kCoherentText + 0x40;
  // [1][Line one   |Two   X][OK] and its NUL
  const std::string alert = std::string("[1][Line one   |Two   X][OK]") + '\0';
  struct Case {
    const char* what;
    std::uint32_t offset;
    bool starts_blob;
  } cases[] = {
      {"spaces that pad a line up to its |", 12, false},
      {"a word of the message", 16, true},
      {"spaces before more text", 19, true},
      {"the final NUL", static_cast<std::uint32_t>(alert.size() - 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Symbols f;
    f.put(kBlob, alert);
    // There is no later boundary, so this also shows that the piece behind the last boundary
    // counts as a blob.
    f.boundary(kBlob, true);
    f.symbols = {sym("msg", kBlob + c.offset)};
    EXPECT_EQ(f.interior(), (Addrs{kBlob + c.offset}));
    EXPECT_EQ(f.blob_starts.contains(kBlob + c.offset), c.starts_blob);
  }
}

// Separates two results: being interior depends on the piece, the name, the segment and the
// candidate set, while starting a blob also needs the code test to say no.
TEST(BlobInteriorSymbols, WhichSymbolsAreInterior) {
  constexpr std::uint32_t kBlob = kCoherentText + 0x40;
  struct Case {
    const char* what;
    ProgramSymbol symbol;
    bool blob_is_data;
    bool code;
    bool candidate;
    bool interior;
    bool starts_blob;
  } cases[] = {
      // (The blob's start is a blob start already.)
      {"at the blob's first byte", sym("start", kBlob), true, true, false, true, true},
      {"inside, reads as code", sym("mid", kBlob + 8), true, true, false, true, false},
      {"in a piece that is no blob", sym("mid", kBlob + 8), false, false, false, false, false},
      {"a listing's table label", sym("_T0048", kBlob + 8), true, false, false, false, false},
      {"already a candidate", sym("mid", kBlob + 8), true, false, true, false, false},
      {"a DATA symbol", sym("mid", kBlob + 8, SymbolSegment::Data), true, false, false, false, false},
      {"at the next boundary", sym("next", kBlob + 0x20), true, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Symbols f;
    f.boundary(kBlob, c.blob_is_data);
    // The upper end is exclusive: a symbol at +$20 belongs to the piece that starts there, which
    // is no blob.
    f.boundary(kBlob + 0x20, false);
    f.symbols = {c.symbol};
    if (c.code) f.code.insert(c.symbol.value);
    if (c.candidate) f.candidates.insert(c.symbol.value);
    EXPECT_EQ(f.interior(), c.interior ? Addrs{c.symbol.value} : Addrs{});
    // For the symbol at the blob's first byte this holds because boundary() inserted the address,
    // not because of the pass.
    EXPECT_EQ(f.blob_starts.contains(c.symbol.value), c.starts_blob);
  }
}

// ---------------------------------------------------------------------------
// The stages over a run's state, with the real code test

struct StageFixture {
  StageFixture() {
    program.text_start = kCoherentText;
    program.text_end = kTextEnd;
    // The state keeps a pointer to the sibling member, so a copied or moved fixture would still
    // refer to the old program.
    st.inputs.program = &program;
    st.setup.text_start = kCoherentText;
    st.setup.text_end = kTextEnd;
    st.options.cpu = m::CpuModel::M68000;
    st.options.fpu = m::FpuKind::None;
    // Bytes that no test writes are zero here, unlike the $FF of the Symbols fixture.
    image.assign(kTextEnd - kCoherentText, 0x00);
    st.shared.cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  }
  void put(std::uint32_t at, std::string_view text) {
    std::memcpy(image.data() + (at - kCoherentText), text.data(), text.size());
  }
  // The stages take the image from the shared cache, not from this fixture's member. The tests
  // call this after the last put and before the first run.
  void share_image() {
    st.shared.cache.relocated_image = std::make_shared<const LoadedText>(image);
  }
  void run(PipelineStage stage) { run_pipeline_stage(stage, st, default_pipeline_services()); }

  TosProgram program;
  PipelineState st;
  Bytes image;
};

// Runs the two symbol stages in sequence on shared state, so the second works on the boundaries
// and candidates the first has left.
TEST(BlobGrowthStages, NamedTextsInsideAStringBlockSplitIt) {
  StageFixture f;
  // A block of strings at +$20: a message, an alert named by ERRMSG, and a
  // second message named by "second"; code discovery labelled only the block.
  f.put(kCoherentText + 0x20, std::string_view("Hello there\0", 12));
  // The texts follow each other without gaps: $20 + 12 = $2C, and $2C + 23 = $43.
  f.put(kCoherentText + 0x2C, std::string(kAlert) + '\0');
  f.put(kCoherentText + 0x43, std::string_view("Bye now\0", 8));
  f.program.symbols = {sym("strings", kCoherentText + 0x20), sym("ERRMSG", kCoherentText + 0x2C),
                       sym("second", kCoherentText + 0x43)};
  f.st.blobs.label_boundaries = {kCoherentText + 0x20, kCoherentText + 0x60};
  f.st.blobs.blob_starts = {kCoherentText + 0x20};
  f.st.blobs.blob_candidates = {kCoherentText + 0x20};
  f.share_image();
  // This stage has to come first. It turns ERRMSG into a candidate with its own boundary, so the
  // next stage no longer counts it as interior and finds "second" in the piece that starts at
  // +$2C.
  f.run(PipelineStage::UiStringSymbols);
  f.run(PipelineStage::BlobInteriorSymbols);
  // +$43 is absent although it becomes a blob start: the interior stage adds candidates and blob
  // starts but no boundary.
  EXPECT_EQ(f.st.blobs.label_boundaries, (Addrs{kCoherentText + 0x20, kCoherentText + 0x2C, kCoherentText + 0x60}));
  EXPECT_EQ(members(f.st.blobs.blob_starts), (Addrs{kCoherentText + 0x20, kCoherentText + 0x2C, kCoherentText + 0x43}));
  EXPECT_EQ(f.st.blobs.interior_symbol_list, (Addrs{kCoherentText + 0x43}));
  EXPECT_EQ(members(f.st.blobs.interior_symbols), (Addrs{kCoherentText + 0x43}));
}

// Both open candidates are short and lie between two blob starts, so position alone would let them
// join. The difference comes from the real code test, which finds code in the routine and none in
// the pad word.
TEST(BlobGrowthStages, CoherencyJoinsPaddingButNotCode) {
  StageFixture f;
  // Two strings with a pad word between them, and an RTS-ended routine.
  f.put(kCoherentText + 0x10, std::string_view("Some text\0", 10));
  f.put(kCoherentText + 0x1A, std::string_view("\0\0", 2));
  f.put(kCoherentText + 0x1C, std::string_view("More text\0\0\0", 12));
  // Four bytes, from +$28 up to the blob start at +$2C, so this item is within the short limit
  // too.
  f.put(kCoherentText + 0x28, std::string_view("\x70\x01\x4E\x75", 4));  // MOVEQ #1,D0; RTS
  f.put(kCoherentText + 0x2C, std::string_view("Tail\0", 5));
  f.st.blobs.coherency_candidates = {kCoherentText + 0x10, kCoherentText + 0x1A, kCoherentText + 0x1C,
                                     kCoherentText + 0x28, kCoherentText + 0x2C};
  f.st.blobs.blob_starts = {kCoherentText + 0x10, kCoherentText + 0x1C, kCoherentText + 0x2C};
  f.share_image();
  f.run(PipelineStage::BlobCoherency);
  EXPECT_EQ(members(f.st.blobs.blob_starts),
            (Addrs{kCoherentText + 0x10, kCoherentText + 0x1A, kCoherentText + 0x1C, kCoherentText + 0x2C}));
}

}  // namespace
}  // namespace zuviz
