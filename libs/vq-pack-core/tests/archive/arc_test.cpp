/*
 * Checks the ARC reader from single error messages up to whole extracted members, on archives put
 * together byte by byte. Small builders write member headers, squeeze trees and code streams, so a
 * row in a table can damage one field and leave the rest valid. The table tests run each row under
 * its name and compare the result with a variant that holds either the expected value or the
 * expected error. Header parsing comes first, then the run-length, squeeze, LZW and hashed-table
 * decoders on their own, and last the extraction that picks a decoder by method and checks size
 * and CRC.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "vq/lzh/crc16.hpp"
#include "vq/pack/archive/arc.hpp"
#include "vq/pack/archive/arc_lzw.hpp"

namespace vq::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes the low n bytes of v, lowest first, whatever the host's byte order: 0x5A91 with n = 2
// becomes 91 5A. Higher bytes are dropped without notice, and n must not exceed 4, as a shift by
// 32 or more is undefined for a 32-bit value.
void put_le(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One member: marker, method, the name padded to 13 bytes, sizes, date,
// time and CRC; method 1 has no unpacked size.
Bytes arc_member(std::uint8_t method, std::string_view name, const Bytes& data, std::uint32_t unpacked,
                 std::uint16_t crc) {
  Bytes b{0x1A, method};
  Bytes n(13, 0);
  // The name overwrites the front of 13 zeros, so a shorter one is zero-padded. std::copy does not
  // check the target, so a name must not be longer than 13 characters.
  std::copy(name.begin(), name.end(), n.begin());
  b.insert(b.end(), n.begin(), n.end());
  put_le(b, static_cast<std::uint32_t>(data.size()), 4);
  put_le(b, 0x5A91, 2);
  put_le(b, 0x8C20, 2);
  put_le(b, crc, 2);
  if (method != 1) put_le(b, unpacked, 4);
  // Methods from 0x80 up get 12 more bytes between the sizes and the data, which makes their
  // header 41 bytes long.
  if (method >= 0x80) b.insert(b.end(), 12, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes arc_stored(std::string_view name, std::string_view text) {
  const Bytes data = bytes_of(text);
  // Nothing is packed in method 2, so one byte string supplies the data, both sizes and the CRC,
  // which is taken over the unpacked bytes.
  return arc_member(2, name, data, static_cast<std::uint32_t>(data.size()), lzh::crc16_arc(data));
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The normal marker followed by method 0, where a member would have its own method.
const Bytes kEnd{0x1A, 0x00};

// The name of the kind goes into the text unchanged; an unsupported method also shows its number
// in brackets.
TEST(ArcError, Messages) {
  EXPECT_EQ(ArcError::of(ArcErrorKind::Truncated).message(), "ARC decoding: Truncated");
  EXPECT_EQ(ArcError::of(ArcErrorKind::BadSqueezeTree).message(), "ARC decoding: BadSqueezeTree");
  EXPECT_EQ(ArcError::unsupported_method(7).message(), "ARC decoding: UnsupportedMethod(7)");
}

// Both readers get the same bytes. parse_arc_headers searches for the first member, passing over
// junk, a lone marker pair or a directory header, while read_arc_archive wants a member or the end
// mark at offset 0 and only zeros after the end mark.
TEST(ArcRead, ScanAndStrictLayout) {
  using Outcome = std::variant<std::vector<std::string>, ArcError>;
  const Bytes two = cat({arc_stored("A.TXT", "alpha"), arc_stored("B.TXT", "beta"), kEnd});
  const Bytes no_marker(64, 'x');
  const Bytes one = arc_stored("A", "abc");
  const Bytes old_stored = arc_member(1, "OLD.TXT", bytes_of("old"), 0, lzh::crc16_arc(bytes_of("old")));
  // The cut rows depend on the lengths. A.TXT has a 29-byte header and 5 data bytes: 20 bytes of a
  // member end inside the header and give Truncated, while 30 bytes leave a whole header with one
  // data byte of five and give BodyOutOfRange.
  const struct {
    const char* name;
    Bytes bytes;
    Outcome scan;
    Outcome strict;
  } cases[] = {
      {"end mark and zeros", cat({kEnd, Bytes(30, 0)}), std::vector<std::string>{}, std::vector<std::string>{}},
      {"end mark then a non-zero byte", cat({kEnd, Bytes{0, 0, 7}}), std::vector<std::string>{},
       ArcError::of(ArcErrorKind::BadMarker)},
      {"two members", two, std::vector<std::string>{"A.TXT", "B.TXT"}, std::vector<std::string>{"A.TXT", "B.TXT"}},
      {"method 1 header is 25 bytes", cat({old_stored, kEnd}), std::vector<std::string>{"OLD.TXT"},
       std::vector<std::string>{"OLD.TXT"}},
      {"64 bytes without a marker", no_marker, ArcError::of(ArcErrorKind::BadMarker),
       ArcError::of(ArcErrorKind::BadMarker)},
      {"marker as the last byte", Bytes{'x', 'y', 0x1A}, ArcError::of(ArcErrorKind::Truncated),
       ArcError::of(ArcErrorKind::Truncated)},
      {"data ends before a marker", Bytes(10, 'x'), ArcError::of(ArcErrorKind::Truncated),
       ArcError::of(ArcErrorKind::Truncated)},
      {"header cut short", Bytes(one.begin(), one.begin() + 20),
       ArcError::of(ArcErrorKind::Truncated), ArcError::of(ArcErrorKind::Truncated)},
      {"data past the end", Bytes(two.begin(), two.begin() + 30), ArcError::of(ArcErrorKind::BodyOutOfRange),
       ArcError::of(ArcErrorKind::BodyOutOfRange)},
      {"junk before a member", cat({Bytes{'j', 'u', 'n', 'k'}, two}), std::vector<std::string>{"A.TXT", "B.TXT"},
       ArcError::of(ArcErrorKind::BadMarker)},
      {"skipped marker pair", cat({Bytes{0x1A, 0x1F}, two}), std::vector<std::string>{"A.TXT", "B.TXT"},
       ArcError::of(ArcErrorKind::BadMarker)},
      {"directory header", cat({arc_member(0x1E, "DIR", {}, 0, 0), two}), std::vector<std::string>{"A.TXT", "B.TXT"},
       ArcError::of(ArcErrorKind::BadMarker)},
      {"method 5 passes the layout test", cat({arc_member(5, "F", bytes_of("x"), 1, 0), kEnd}),
       std::vector<std::string>{"F"}, std::vector<std::string>{"F"}},
      {"method 0x82", cat({arc_member(0x82, "F", bytes_of("x"), 1, 0), kEnd}), std::vector<std::string>{"F"},
       ArcError::unsupported_method(0x82)},
  };
  // A failed ASSERT leaves only this lambda, so the remaining rows still run. The names are
  // compared in order, so a swapped or repeated member fails too.
  const auto check = [](const auto& got, const Outcome& expected) {
    if (const auto* names = std::get_if<std::vector<std::string>>(&expected)) {
      ASSERT_TRUE(got) << got.error().message();
      std::vector<std::string> seen;
      for (const ArcMember& m : got.value()) seen.push_back(m.name);
      EXPECT_EQ(seen, *names);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), std::get<ArcError>(expected)) << got.error().message();
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(parse_arc_headers(c.bytes), c.scan);
    const auto strict = read_arc_archive(c.bytes);
    // The strict reader returns an archive object rather than a plain list, so its members or its
    // error are wrapped again in the type that check takes for the scan.
    if (strict) {
      check(ArcResult<std::vector<ArcMember>>(strict->members), c.strict);
    } else {
      check(ArcResult<std::vector<ArcMember>>(std::unexpected(strict.error())), c.strict);
    }
  }
}

TEST(ArcRead, MemberFields) {
  const auto got = read_arc_archive(cat({arc_stored("HELLO.TXT", "hello"), kEnd}));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->members.size(), 1u);
  const ArcMember& m = got->members[0];
  EXPECT_EQ(m.name, "HELLO.TXT");
  EXPECT_EQ(m.method, 2);
  // The header fields add up to 1 + 1 + 13 + 4 + 2 + 2 + 2 + 4 = 29 bytes, and the data follows at
  // once.
  EXPECT_EQ(m.data_offset, 29u);
  EXPECT_EQ(m.packed_size, 5u);
  EXPECT_EQ(m.unpacked_size, 5u);
  EXPECT_EQ(m.date, 0x5A91);
  EXPECT_EQ(m.time, 0x8C20);
  EXPECT_EQ(m.crc, lzh::crc16_arc(bytes_of("hello")));
}

using Decoded = std::variant<Bytes, ArcErrorKind>;

// One row of a stage decoder's table: input, output limit, outcome.
struct StageCase {
  const char* name;
  Bytes data;
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
  std::uint32_t limit;
  Decoded expected;
};

// Compares only the kind of an error; a number carried with it needs a check of its own. It must
// return void, because the ASSERT macros leave by a plain return.
void expect_decoded(const ArcResult<Bytes>& got, const Decoded& expected) {
  if (const auto* bytes = std::get_if<Bytes>(&expected)) {
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *bytes);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, std::get<ArcErrorKind>(expected)) << got.error().message();
  }
}

TEST(ArcRle, EscapesAndLimit) {
  // 0x90 is the escape and the count after it includes the byte already written, so 41 90 05 gives
  // five times 41, not six. Count 0 stands for a literal 0x90, which a later run can then repeat,
  // and count 1 is refused.
  const StageCase cases[] = {
      {"run", {0x41, 0x90, 0x05}, 100, Bytes(5, 0x41)},
      {"escaped escape", {0x90, 0x00}, 100, Bytes{0x90}},
      {"escaped escape becomes the previous byte", {0x90, 0x00, 0x90, 0x03}, 100, Bytes(3, 0x90)},
      {"run before any byte", {0x90, 0x03}, 100, ArcErrorKind::BadRleEscape},
      {"count 1", {0x41, 0x90, 0x01}, 100, ArcErrorKind::BadRleEscape},
      {"escape as the last byte", {0x41, 0x90}, 100, ArcErrorKind::Truncated},
      {"exactly the limit", {0x41, 0x90, 0x05}, 5, Bytes(5, 0x41)},
      {"run past the limit", {0x41, 0x90, 0x05}, 4, ArcErrorKind::OutputTooLarge},
      {"byte past the limit", {0x41, 0x42}, 1, ArcErrorKind::OutputTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_decoded(decode_arc_rle(c.data, c.limit), c.expected);
  }
}

// A squeeze stream: node count, (bit 0, bit 1) children, then the bits,
// least significant first. Leaves are -(value + 1).
Bytes squeeze(std::vector<std::pair<int, int>> nodes, Bytes bits) {
  Bytes b;
  put_le(b, static_cast<std::uint32_t>(nodes.size()), 2);
  for (const auto& [zero, one] : nodes) {
    // The cast keeps the two's complement form of a negative leaf: 'a' is -98, stored as 0xFF9E,
    // in the bytes 9E FF.
    put_le(b, static_cast<std::uint16_t>(zero), 2);
    put_le(b, static_cast<std::uint16_t>(one), 2);
  }
  b.insert(b.end(), bits.begin(), bits.end());
  return b;
}

TEST(ArcSqueeze, TreesAndEnds) {
  // 'a' = 0, 'b' = 10, end = 11.
  const std::vector<std::pair<int, int>> tree = {{-('a' + 1), 1}, {-('b' + 1), -257}};
  // The end value is 256, hence leaf -257, and -300 would mean 299, which is above it. Input that
  // runs out before the end value is accepted: eight zero bits give eight times 'a'. A node that
  // is its own child never reaches a leaf, and this must be reported as a bad tree even though the
  // input runs out as well.
  const StageCase cases[] = {
      {"a b a end", squeeze(tree, {0x32}), 10, bytes_of("aba")},  // bits 0, 10, 0, 11
      {"limit", squeeze(tree, {0x32}), 2, ArcErrorKind::OutputTooLarge},
      {"input ends without the end value", squeeze(tree, {0b00000000}), 100, bytes_of("aaaaaaaa")},
      {"bits after the end value", squeeze(tree, {0x32, 0x00}), 100, bytes_of("aba")},
      {"node count 0", squeeze({}, {0}), 10, ArcErrorKind::BadSqueezeTree},
      {"node count 257", squeeze(std::vector<std::pair<int, int>>(257, {-1, -1}), {0}), 10,
       ArcErrorKind::BadSqueezeTree},
      {"tree cut short", Bytes{2, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 10, ArcErrorKind::BadSqueezeTree},
      {"child outside the tree", squeeze({{5, -1}}, {0}), 10, ArcErrorKind::BadSqueezeTree},
      {"value above the end", squeeze({{-300, -300}}, {0}), 10, ArcErrorKind::BadSqueezeTree},
      {"endless path", squeeze({{0, 0}}, Bytes(16, 0)), 10, ArcErrorKind::BadSqueezeTree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_decoded(decode_arc_squeeze(c.data, c.limit), c.expected);
  }
}

// Codes of the given widths, least significant bit first.
Bytes lsb_codes(std::vector<std::pair<unsigned, unsigned>> codes) {
  Bytes out;
  unsigned acc = 0, n = 0;
  for (const auto& [code, width] : codes) {
    for (unsigned i = 0; i < width; ++i) {
      // Bit i of the code goes to the next free bit of the byte, counted from the bottom. Code 65
      // in 9 bits gives 0x41, and its ninth bit starts the next byte.
      acc |= ((code >> i) & 1u) << n;
      if (++n == 8) {
        out.push_back(static_cast<std::uint8_t>(acc));
        acc = n = 0;
      }
    }
  }
  // The unused high bits of the last byte stay zero. With 9-bit codes they are too few to be read
  // as another code.
  if (n != 0) out.push_back(static_cast<std::uint8_t>(acc));
  return out;
}

TEST(ArcLzw, DynamicCodes) {
  const auto nine = [](std::initializer_list<unsigned> codes) {
    std::vector<std::pair<unsigned, unsigned>> v;
    for (unsigned c : codes) v.emplace_back(c, 9);
    return lsb_codes(v);
  };
  // Code 256 clears the table and 257 is the first free entry. In 65, 257 the entry does not exist
  // yet, so it means the previous string plus its own first byte, "AA". Codes come in groups of
  // eight and a clear drops the rest of its group: after 65, 66, 256 the five codes 511 are
  // skipped, and 67 opens the next group.
  const StageCase cases[] = {
      {"single byte", nine({65}), 10, bytes_of("A")},
      {"first code 257", nine({257}), 10, ArcErrorKind::BadLzwCode},
      {"entry of the previous pair", nine({65, 66, 257}), 10, bytes_of("ABAB")},
      {"code equal to the next free", nine({65, 257}), 10, bytes_of("AAA")},
      {"code above the next free", nine({65, 258}), 10, ArcErrorKind::BadLzwCode},
      {"clear as the third code skips five codes", nine({65, 66, 256, 511, 511, 511, 511, 511, 67}), 10,
       bytes_of("ABC")},
      {"clear forgets the previous code", nine({65, 256, 0, 0, 0, 0, 0, 0, 257}), 10, ArcErrorKind::BadLzwCode},
      {"limit", nine({65, 66, 257}), 3, ArcErrorKind::OutputTooLarge},
      {"trailing bits ignored", Bytes{65, 0}, 10, bytes_of("A")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_decoded(decode_arc_lzw(c.data, 12, c.limit), c.expected);
  }
  // The stream is the one that decodes to "A" with width 12, so the width argument alone causes
  // the error.
  EXPECT_EQ(decode_arc_lzw(nine({65}), 11).error().kind, ArcErrorKind::BadLzwCode);
}

TEST(ArcLzw, WidthGrowsWhenTheNextFreeCodeReachesAPowerOfTwo) {
  // 256 codes of 9 bits fill entries 257 to 511; the 257th code is 10 bits wide.
  std::vector<std::pair<unsigned, unsigned>> codes;
  // The first code adds no entry, so 256 codes make 255 entries, and the next free code becomes
  // 512, which no longer fits in 9 bits. The 256 codes fill exactly 288 bytes, so the wider code
  // starts on a byte boundary.
  Bytes expected;
  for (unsigned i = 0; i < 256; ++i) {
    codes.emplace_back(i & 0x7F, 9);
    expected.push_back(static_cast<std::uint8_t>(i & 0x7F));
  }
  // Entry 257 comes from codes 0 and 1, counting from zero, so entry 300 comes from codes 43 and
  // 44.
  codes.emplace_back(300, 10);  // entry 300: code 43 followed by the first byte of code 44
  expected.insert(expected.end(), {43, 44});
  const auto got = decode_arc_lzw(lsb_codes(codes), 12, 1000);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, expected);
}

// Method-6 codes are slots of the hashed table; the test finds the slots
// of single bytes in the initial table.
std::uint16_t slot_of(const ArcHashTable& t, std::uint8_t byte) {
  for (std::uint16_t i = 0; i < 4096; ++i) {
    // The prefix test matters, because an entry that extends a string can end in the same byte.
    if (t.entries[i].used && t.entries[i].prefix == kArcNoPrefix && t.entries[i].suffix == byte) return i;
  }
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // here and slot 0 is returned.
  ADD_FAILURE() << "no slot for " << int(byte);
  return 0;
}

Bytes msb_codes12(const std::vector<std::uint16_t>& codes) {
  Bytes out;
  unsigned acc = 0, n = 0;
  for (std::uint16_t c : codes) {
    for (int i = 11; i >= 0; --i) {
      // The highest bit goes first, the reverse of lsb_codes, and two codes fill three bytes.
      acc = (acc << 1) | ((c >> i) & 1u);
      if (++n == 8) {
        out.push_back(static_cast<std::uint8_t>(acc));
        acc = n = 0;
      }
    }
  }
  // After an odd number of codes four bits are left over. They move to the top of the last byte:
  // code 0x123 alone gives 12 30.
  if (n != 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - n)));
  return out;
}

TEST(ArcCrunch12, HashedTable) {
  const ArcHashTable initial = ArcHashTable::initial();
  unsigned used = 0;
  for (const auto& e : initial.entries) used += e.used ? 1 : 0;
  EXPECT_EQ(used, 256u);
  const std::uint16_t a = slot_of(initial, 'A');
  const std::uint16_t b = slot_of(initial, 'B');
  // The entry (A, B) goes where the decoder inserts it after the second code.
  ArcHashTable t = initial;
  // The prefix is the slot of 'A', not the byte. Decoder and test start from the same initial
  // table, so the same insertion lands in the same slot.
  const auto ab = arc_hash_insert(t, a, 'B');
  ASSERT_TRUE(ab);
  // Searched after (A, B) has been inserted, so the slot is still free when the decoder reaches
  // its third code. Such a code means the previous string plus its first byte, here "BB" after
  // "AB".
  std::uint16_t free_slot = 0;
  while (t.entries[free_slot].used) ++free_slot;

  // Output is held to the limit and to the declared size, and passing either one gives
  // OutputTooLarge. Too little output is no error at this stage: a single byte holds no 12-bit
  // code and decodes to nothing, although 10 bytes are declared.
  const struct {
    const char* name;
    Bytes data;
    std::uint32_t limit;
    std::uint32_t declared;
    Decoded expected;
  } cases[] = {
      {"no whole code", Bytes{0x41}, 10, 10, Bytes{}},
      {"single byte", msb_codes12({a}), 10, 1, bytes_of("A")},
      {"pair entry", msb_codes12({a, b, *ab}), 10, 4, bytes_of("ABAB")},
      {"free slot repeats the previous string", msb_codes12({a, b, free_slot}), 10, 4, bytes_of("ABBB")},
      {"first code names a free slot", msb_codes12({free_slot}), 10, 10, ArcErrorKind::BadLzwCode},
      {"declared size 0", msb_codes12({a}), 10, 0, ArcErrorKind::OutputTooLarge},
      {"limit", msb_codes12({a, b, *ab}), 3, 4, ArcErrorKind::OutputTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_decoded(decode_arc_crunch12(c.data, c.limit, c.declared), c.expected);
  }
}

// 3840 slots are free at the start; once they are filled the decoder stops
// inserting, so that the table never runs out of room.
TEST(ArcCrunch12, TableStopsGrowingWhenFull) {
  const ArcHashTable initial = ArcHashTable::initial();
  const std::uint16_t a = slot_of(initial, 'A');
  // The first code inserts nothing and the next 3840 fill the free slots, which leaves two codes
  // to be decoded with a full table.
  const std::vector<std::uint16_t> codes(3843, a);
  const auto got = decode_arc_crunch12(msb_codes12(codes), 10000, 3843);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, Bytes(3843, 'A'));

  ArcHashTable full = initial;
  // The same pair takes a new slot each time; if equal entries were merged, the table would never
  // fill up.
  for (unsigned i = 0; i < 3840; ++i) ASSERT_TRUE(arc_hash_insert(full, a, 'A'));
  EXPECT_FALSE(arc_hash_insert(full, a, 'A')) << "every slot is taken";
}

TEST(ArcExtract, MethodsSizesAndChecks) {
  const Bytes hello = bytes_of("hello");
  const std::uint16_t crc = lzh::crc16_arc(hello);
  // The declared size serves as the output limit, so longer data gives OutputTooLarge and shorter
  // data SizeMismatch. Method 8 starts with a width byte: 13 is refused, and empty data has none
  // to read. Method 9 has no such byte, its codes start at once. Methods 5 and 7 pass the header
  // parser and fail only at extraction.
  const struct {
    const char* name;
    Bytes member;
    Decoded expected;
  } cases[] = {
      {"stored", arc_member(2, "S", hello, 5, crc), hello},
      {"old stored", arc_member(1, "S", hello, 0, crc), hello},
      {"packed", arc_member(3, "P", {'h', 'e', 'l', 0x90, 0x02, 'o'}, 5, crc), hello},
      {"stored shorter than declared", arc_member(2, "S", hello, 6, crc), ArcErrorKind::SizeMismatch},
      {"stored longer than declared", arc_member(2, "S", hello, 4, crc), ArcErrorKind::OutputTooLarge},
      {"CRC", arc_member(2, "S", hello, 5, crc ^ 1), ArcErrorKind::CrcMismatch},
      {"method 5", arc_member(5, "S", hello, 5, crc), ArcErrorKind::UnsupportedMethod},
      {"method 7", arc_member(7, "S", hello, 5, crc), ArcErrorKind::UnsupportedMethod},
      {"crunched, width 13", arc_member(8, "C", {13, 65, 0}, 1, 0), ArcErrorKind::BadLzwCode},
      {"crunched, empty", arc_member(8, "C", {}, 1, 0), ArcErrorKind::Truncated},
      {"squashed", arc_member(9, "Q", lsb_codes({{104, 9}, {101, 9}, {108, 9}, {108, 9}, {111, 9}}), 5, crc), hello},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto members = parse_arc_headers(cat({c.member, kEnd}));
    ASSERT_TRUE(members) << members.error().message();
    // A member gives the place of its data as an offset, so extraction needs the same archive
    // bytes that were parsed.
    expect_decoded(extract_arc_member(cat({c.member, kEnd}), members->at(0)), c.expected);
  }
  const auto method7 = extract_arc_member(cat({arc_member(7, "S", hello, 5, crc), kEnd}),
                                          parse_arc_headers(cat({arc_member(7, "S", hello, 5, crc), kEnd}))->at(0));
  // Compares the whole error, including the method number that expect_decoded leaves out.
  EXPECT_EQ(method7.error(), ArcError::unsupported_method(7));

  ArcMember outside = parse_arc_headers(cat({arc_stored("A", "abc"), kEnd}))->at(0);
  // The parser refuses a size like this, so it is set by hand afterwards. Extraction has to check
  // the range again against the 34 bytes it is given.
  outside.packed_size = 1000;
  EXPECT_EQ(extract_arc_member(cat({arc_stored("A", "abc"), kEnd}), outside).error().kind, ArcErrorKind::BodyOutOfRange);
}

}  // namespace
}  // namespace vq::pack
