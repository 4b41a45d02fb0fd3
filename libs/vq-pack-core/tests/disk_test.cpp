// Compacted disks built here from the layout tables: no program that writes
// them is at hand. CRCs are computed bit by bit, apart from the decoder's
// table.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "vq/pack/disk.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Starts at zero and returns the register without a final inversion, so empty input and a run of
// zero bytes of any length both give 0. Each step shifts right and folds in 0xEDB88320 when the
// bit shifted out was 1.
std::uint32_t crc_bitwise(const Bytes& data) {
  std::uint32_t crc = 0;
  for (const std::uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// Writes the most significant byte first: 0x10000 becomes 00 01 00 00. The sizes, the bound and
// the CRC use this order, while the geometry words in packet() go low byte first.
void put_be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

using vq::testing::concat;

const Bytes kEnd{0xFF, 0x54, 0xFF};

// The bound caps the decoded size of a single packet; the limit for the whole disk is the second
// argument of decode_compacted_disk.
struct Header {
  std::uint8_t length = 10, version = 3, first_side = 1, last_side = 2, first_track = 1, last_track = 2;
  std::uint32_t bound = 0x10000;
};

// The banner takes 23 bytes: 20 of text, then 0A 0D FF. The fields after it take 10, the length
// byte counting itself, so a default header ends at offset 33.
Bytes file_start(const Header& h = {}) {
  const std::string banner = "Chaos Compacted Disk\x0A\x0D\xFF";
  Bytes b(banner.begin(), banner.end());
  b.insert(b.end(), {h.length, h.version, h.first_side, h.last_side, h.first_track, h.last_track});
  put_be32(b, h.bound);
  // Makes the header as long as its length byte claims. A length of 10 changes nothing, 9 cuts the
  // last byte of the bound, and a longer one would be filled up with 0xEE.
  b.resize(23 + h.length, 0xEE);
  return b;
}

// Covers tracks t0 to t1 and sides s0 to s1, both ends included, with one word for each track and
// side. The low byte of a word is the number of 512-byte sectors: 0x0002 stands for 1024 bytes,
// 0x0501 for 512.
struct Packet {
  std::uint8_t t0 = 1, t1 = 1, s0 = 1, s1 = 1;
  std::vector<std::uint16_t> words{1};
  Bytes decoded = Bytes(512, 0x11);  // what the body decodes to: size and CRC
  std::uint8_t method = 0;
  Bytes packed = Bytes(512, 0x11);
  std::uint8_t length = 22;
};

// Lays out the header, the words, the packed body and the mark FF 53 FF. Nothing is checked for
// consistency, so a test can make a bad packet by setting fields that disagree.
Bytes packet(const Packet& p) {
  Bytes b{p.length, p.t0, p.t1, p.s0, p.s1, 0};
  put_be32(b, static_cast<std::uint32_t>(p.decoded.size()));
  put_be32(b, static_cast<std::uint32_t>(p.packed.size()));
  b.insert(b.end(), {p.method, 0, 0, 0});
  // The CRC covers the decoded bytes, not the packed ones. Of `decoded` only the size and this CRC
  // reach the file.
  put_be32(b, crc_bitwise(p.decoded));
  // The fields above fill exactly 22 bytes, so the default length leaves them alone; a length of
  // 21 drops the last byte of the CRC.
  b.resize(p.length, 0);
  for (const std::uint16_t w : p.words) b.insert(b.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)});
  b.insert(b.end(), p.packed.begin(), p.packed.end());
  b.insert(b.end(), {0xFF, 0x53, 0xFF});
  return b;
}

// One sector for one track and side, stored as it is. The default word 1 matches the 512 bytes; a
// test that changes the size or the word alone breaks that agreement.
Packet raw(std::uint8_t track, std::uint8_t side, std::uint8_t fill) {
  Packet p;
  p.t0 = p.t1 = track;
  p.s0 = p.s1 = side;
  p.decoded = p.packed = Bytes(512, fill);
  return p;
}

// A full 2 x 2 disk of one-sector tracks, one packet per track and side.
Bytes good_file() {
  return concat({file_start(), packet(raw(1, 1, 0xA1)), packet(raw(1, 2, 0xA2)), packet(raw(2, 1, 0xB1)),
              packet(raw(2, 2, 0xB2)), kEnd});
}

// Codes of 9 bits, least significant bit first, in 9-byte groups; the last
// group is cut after its last whole byte.
Bytes squash9(const std::vector<std::vector<std::uint32_t>>& groups) {
  Bytes out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Bytes group(9, 0);
    unsigned bit = 0;
    for (const std::uint32_t code : groups[g]) {
      // A group has room for 72 bits, so it must hold at most eight codes; a ninth would write
      // past its 9 bytes.
      for (unsigned i = 0; i < 9; ++i, ++bit) group[bit / 8] |= static_cast<std::uint8_t>(((code >> i) & 1) << (bit % 8));
    }
    // Only the last group is shortened, and the byte count is rounded up: four codes are 36 bits
    // and keep 5 bytes. Earlier groups stay at 9 bytes however few codes they hold, which is the
    // padding the decoder has to skip after a clear code.
    if (g + 1 == groups.size()) group.resize((bit + 7) / 8);
    out.insert(out.end(), group.begin(), group.end());
  }
  return out;
}

using Outcome = std::variant<Bytes, std::string, PackError>;

// A plain string in a table row stands for a CorruptInput with that detail; a full PackError is
// given where another kind is expected. A failed ASSERT leaves only this helper, so the caller's
// loop goes on to its next row.
void expect_outcome(const PackResult<Bytes>& got, const Outcome& expected) {
  if (const auto* bytes = std::get_if<Bytes>(&expected)) {
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, *bytes);
  } else if (const auto* detail = std::get_if<std::string>(&expected)) {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), PackError(pack_errors::CorruptInput{UINT64_MAX, *detail})) << got.error().message();
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), std::get<PackError>(expected)) << got.error().message();
  }
}

TEST(CompactedDisk, CrcIsTheUninvertedTableWalk) {
  for (const Bytes& data : {Bytes{}, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, Bytes(1000, 0xFF)}) {
    EXPECT_EQ(cdc_crc32(data), crc_bitwise(data));
  }
  // A fixed value for the usual check string, so that a mistake shared by the table and the
  // bitwise version would still show. Starting from all ones or inverting the result would give
  // another number.
  EXPECT_EQ(cdc_crc32(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x2DFD2D88u);
}

TEST(CompactedDisk, TracksInTrackThenSideOrder) {
  // One packet holds side 2 of both tracks (tracks outer, sides inner), the
  // other side 1 with two sectors per track and sector-coded data; the disk
  // interleaves them.
  Packet side2;
  side2.t1 = 2;
  side2.s0 = side2.s1 = 2;
  side2.words = {0x0501, 0x0601};
  side2.decoded = side2.packed = concat({Bytes(512, 0x12), Bytes(512, 0x22)});
  Packet side1;
  side1.t1 = 2;
  // Two sectors for track 1, then two for track 2, which makes the 2048 decoded bytes below.
  side1.words = {0x0002, 0x0002};
  side1.method = 1;
  side1.decoded = concat({Bytes(1024, 0), Bytes(512, 0x21), Bytes(512, 0)});
  // Each sector begins with a tag. Tag 1 is followed by runs: 0xFF 0 means 128 zeros, so four
  // pairs fill 512 bytes. These are both sectors of track 1; the single 0 after them is the tag of
  // a sector kept as it is, the first of track 2.
  side1.packed = {1, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 1, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
                  0};
  side1.packed.insert(side1.packed.end(), 512, 0x21);
  // Tag 2 fills a sector in two interleaved passes of 256 bytes, here two runs of 128 for each
  // pass.
  side1.packed.insert(side1.packed.end(), {2, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0});
  const Bytes file = concat({file_start(), packet(side2), packet(side1), kEnd});
  const auto disk = decode_compacted_disk(file, 1 << 20);
  ASSERT_TRUE(disk.has_value()) << disk.error().message();
  // Side 2 comes first in the file, yet its data lands behind side 1 of the same track. The track
  // offsets follow from the sizes: 0, 1024, 1024 + 512 = 1536, then 1536 + 1024 = 2560.
  EXPECT_EQ(disk->data, concat({Bytes(1024, 0), Bytes(512, 0x12), Bytes(512, 0x21), Bytes(512, 0), Bytes(512, 0x22)}));
  const std::vector<CompactedTrack> tracks = {
      {0, 1024, 1, 1, 0x0002}, {1024, 512, 1, 2, 0x0501}, {1536, 1024, 2, 1, 0x0002}, {2560, 512, 2, 2, 0x0601}};
  EXPECT_EQ(disk->tracks, tracks);
  // The geometry words stay in the order of the packets in the file, unlike the tracks above.
  EXPECT_EQ(disk->packet_geometry, (std::vector<std::vector<std::uint16_t>>{{0x0501, 0x0601}, {0x0002, 0x0002}}));
  EXPECT_EQ(disk->wire_version, 3);
  EXPECT_EQ(disk->first_side, 1);
  EXPECT_EQ(disk->last_side, 2);
  EXPECT_EQ(disk->first_track, 1);
  EXPECT_EQ(disk->last_track, 2);
}

TEST(CompactedDisk, RefusedFiles) {
  const Bytes good = good_file();
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // Rebuilds the whole file around the changed header, so the packets and the end mark behind it
  // remain well formed.
  const auto with_header = [](Header h) {
    return concat({file_start(h), packet(raw(1, 1, 1)), packet(raw(1, 2, 2)), packet(raw(2, 1, 3)),
                packet(raw(2, 2, 4)), kEnd});
  };
  const auto with_packets = [](std::initializer_list<Packet> ps) {
    Bytes b = file_start();
    for (const Packet& p : ps) b = concat({b, packet(p)});
    return concat({b, kEnd});
  };
  // 23 bytes of banner and 10 of header.
  const std::size_t first_packet = 33;
  const auto header = [](auto change) {
    Header h;
    change(h);
    return h;
  };
  // Its slot is already taken by a packet with word 1. The conflict of words is expected as the
  // error here, ahead of the duplicate slot that the same file also contains.
  Packet other_word = raw(1, 1, 0xA1);
  other_word.words = {0x0201};
  Packet bad_crc = raw(2, 2, 0xB2);
  // Changes the stored CRC only: the packed body was copied earlier and keeps its bytes, and the
  // size stays 512.
  bad_crc.decoded[100] ^= 0x04;
  Packet outside = raw(3, 1, 0);
  // One byte above the default bound of 0x10000. Like several packets below, it is the only one in
  // its file, so its own error has to be reported before the tracks that have no packet.
  Packet over_bound = raw(2, 2, 0);
  over_bound.decoded = over_bound.packed = Bytes(0x10001, 0);
  Packet method4 = raw(2, 2, 0);
  method4.method = 4;
  Packet empty_with_data = raw(2, 2, 0);
  empty_with_data.decoded.clear();
  empty_with_data.packed = {1};
  // Decodes to 1024 bytes while its word still names one sector, so 512 bytes belong to no track.
  // The next packet is the reverse: two sectors named, 512 bytes present.
  Packet too_few_sectors = raw(2, 2, 0);
  too_few_sectors.decoded = too_few_sectors.packed = Bytes(1024, 0);
  Packet too_many_sectors = raw(2, 2, 0);
  too_many_sectors.words = {2};
  Packet short_header = raw(2, 2, 0);
  short_header.length = 21;
  Bytes no_marker = good;
  no_marker[good.size() - 5] = 0x52;  // the "S" of the last packet's mark
  // Ends 10 bytes into the 22-byte header of the first packet.
  Bytes cut = good;
  cut.resize(first_packet + 10);
  Bytes no_end = good;
  no_end.resize(good.size() - 3);
  const Bytes banner_only(good.begin(), good.begin() + 23);

  const struct {
    const char* name;
    Bytes input;
    std::string detail;
  } rows[] = {
      {"banner changed", changed(3, 'O'), "missing CDC banner/sentinel"},
      {"banner cut", Bytes(good.begin(), good.begin() + 22), "missing CDC banner/sentinel"},
      {"banner alone", banner_only, "truncated CDC packet"},
      {"header of 9 bytes", with_header(header([](Header& h) { h.length = 9; })), "short CDC header"},
      {"header past the end", Bytes(good.begin(), good.begin() + 30), "truncated CDC packet"},
      {"version 5", with_header(header([](Header& h) { h.version = 5; })), "unsupported CDC wire version"},
      {"version 1", with_header(header([](Header& h) { h.version = 1; })), "unsupported CDC wire version"},
      {"last track 84", with_header(header([](Header& h) { h.last_track = 84; })), "invalid CDC geometry"},
      {"first track 0", with_header(header([](Header& h) { h.first_track = 0; })), "invalid CDC geometry"},
      {"last side 3", with_header(header([](Header& h) { h.last_side = 3; })), "invalid CDC geometry"},
      {"sides reversed", with_header(header([](Header& h) { h.first_side = 2, h.last_side = 1; })), "invalid CDC geometry"},
      {"byte after the end mark", concat({good, Bytes{0}}), "trailing CDC bytes"},
      {"no end mark", no_end, "truncated CDC packet"},
      {"track/side without a packet",
       with_packets({raw(1, 1, 1), raw(1, 2, 2), raw(2, 1, 3)}), "missing CDC track/side"},
      {"same slot, other word", with_packets({raw(1, 1, 1), other_word}), "conflicting aliased CDC geometry slots"},
      {"same slot twice", with_packets({raw(1, 1, 1), raw(1, 1, 1)}), "duplicate CDC track/side"},
      {"CRC one bit off", with_packets({raw(1, 1, 1), raw(1, 2, 2), raw(2, 1, 3), bad_crc}),
       "CDC packet CRC mismatch"},
      {"packet outside the disk", with_packets({outside}), "CDC packet geometry outside disk range"},
      {"decoded size above the bound", with_packets({over_bound}), "invalid CDC packet method/size"},
      {"method 4", with_packets({method4}), "invalid CDC packet method/size"},
      {"empty packet with data", with_packets({empty_with_data}), "invalid CDC packet method/size"},
      {"bytes no sector takes", with_packets({too_few_sectors}), "CDC packet has unaccounted disk bytes"},
      {"sectors past the packet", with_packets({too_many_sectors}), "CDC sectors exceed packet size"},
      {"packet header of 21 bytes", with_packets({short_header}), "short CDC header"},
      {"packet mark wrong", no_marker, "missing CDC packet marker"},
      {"packet cut", cut, "truncated CDC packet"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = decode_compacted_disk(r.input, 1 << 20);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), PackError(pack_errors::CorruptInput{UINT64_MAX, r.detail})) << got.error().message();
  }
}

TEST(CompactedDisk, TotalIsTestedBeforeEachPacketIsDecoded) {
  // The second packet's body is broken, but the total already passes the
  // limit: it is never decoded.
  Packet broken = raw(1, 2, 0);
  broken.method = 2;
  // The first nine bits are all ones, code 511, and a stream has to start with a plain byte.
  broken.packed = {0xFF, 0xFF};
  const Bytes file = concat({file_start(), packet(raw(1, 1, 0)), packet(broken), kEnd});
  // 512 bytes from the first packet and 512 declared by the second make 1024, over the limit of
  // 1000. With the limit at 1024 the total is allowed, so the broken body is reached and gives its
  // own error.
  const auto over = decode_compacted_disk(file, 1000);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), PackError(pack_errors::OutputTooLarge{1024, 1000}));
  const auto decoded = decode_compacted_disk(file, 1024);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), PackError(pack_errors::CorruptInput{UINT64_MAX, "invalid first CDC squash code"}));
  // The limit is inclusive: four sectors of 512 bytes are exactly 2048.
  const auto whole = decode_compacted_disk(good_file(), 2048);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  EXPECT_EQ(whole->data.size(), 2048u);
}

TEST(CompactedDisk, PacketBodies) {
  const Bytes ab = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.insert(b.end(), {'A', 'B'});
    return b;
  }();
  // A control byte with its top bit set is a run of its low seven bits plus one: 0xE3 gives 99 + 1
  // = 100. Five runs reach 500, short of the sector's 512, so a sixth is read and ends at 600.
  const Bytes run_over = {1, 0xE3, 1, 0xE3, 1, 0xE3, 1, 0xE3, 1, 0xE3, 1, 0xE3, 1};  // six runs of 100
  // With room for two sectors the 88 bytes that spill over are accepted, and the stored sector
  // then overwrites them: it starts at 512, not at 600.
  const Bytes run_over_then_raw = [&] {
    Bytes b = run_over;
    b.push_back(0);
    b.insert(b.end(), 512, 7);
    return b;
  }();
  const Bytes literals = [] {
    Bytes b{1};
    for (int i = 0; i < 4; ++i) {
      b.push_back(0x7F);  // 128 bytes as they are
      for (int k = 0; k < 128; ++k) b.push_back(static_cast<std::uint8_t>(i * 128 + k));
    }
    return b;
  }();
  const Bytes counting = [] {
    Bytes b;
    for (int i = 0; i < 512; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  }();
  const Bytes zeros{1, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  // Methods: 0 stored, 1 sector-coded, 2 squashed, 3 squashed over sector coding. In the squash
  // rows 256 clears the table and 257 is the first free code. For A, B, 257, 259: 257 is "AB", 258
  // becomes "BA", and 259 is used just as it is being defined, as "AB" plus its own first byte,
  // "ABA". That makes 7 bytes, hence the error with size 6.
  const struct {
    const char* name;
    Bytes packed;
    std::uint8_t method;
    std::uint64_t size;
    Outcome expected;
  } rows[] = {
      {"stored", {1, 2, 3}, 0, 3, Bytes{1, 2, 3}},
      {"stored short", {1, 2}, 0, 3, "CDC raw decoded size mismatch"},
      {"stored long", {1, 2, 3, 4}, 0, 3, "CDC raw packet exceeds decoded bound"},
      {"sector runs of zeros", zeros, 1, 512, Bytes(512, 0)},
      // Sector-coded data is never longer than the packet: a sector kept as
      // it is costs a tag byte that another sector has to save.
      {"sector as it is", concat({Bytes{0}, counting, zeros}), 1, 1024, concat({counting, Bytes(512, 0)})},
      {"sector of literals", concat({literals, zeros}), 1, 1024, concat({counting, Bytes(512, 0)})},
      {"sectors longer than the packet", concat({Bytes{0}, counting}), 1, 512, "CDC raw packet exceeds decoded bound"},
      {"two interleaved passes", {2, 0xFF, 'A', 0xFF, 'A', 0xFF, 'B', 0xFF, 'B'}, 1, 512, ab},
      {"run past the sector into the next one", run_over_then_raw, 1, 1024, concat({Bytes(512, 1), Bytes(512, 7)})},
      {"run past the packet", run_over, 1, 512, "CDC run exceeds packet destination"},
      {"not whole sectors", {1, 0xFF, 0}, 1, 1000, "CDC packing requires whole sectors"},
      {"tag missing", {}, 1, 512, "truncated CDC packet"},
      {"control missing", {1, 0xFF, 0}, 1, 512, "truncated CDC packet"},
      {"run value missing", {1, 0xFF}, 1, 512, "truncated CDC packet"},
      {"sector cut", concat({Bytes{0}, Bytes(511, 0)}), 1, 512, "truncated CDC packet"},
      {"bytes left over", {1, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 9}, 1, 512, "CDC packed sector bytes unaccounted"},
      {"squash", squash9({{'A', 'B', 257, 259}}), 2, 7, Bytes{'A', 'B', 'A', 'B', 'A', 'B', 'A'}},
      {"squash one byte", {'A'}, 2, 1, "empty CDC squash stream"},
      {"squash first code 256", squash9({{256, 'A'}}), 2, 10, "invalid first CDC squash code"},
      {"squash code past the table", squash9({{'A', 'B', 259}}), 2, 10, "invalid CDC squash dictionary code"},
      // After the clear 257 is the next free code again, no longer "AB".
      {"squash clear", squash9({{'A', 'B', 256}, {'C', 257}}), 2, 5, Bytes{'A', 'B', 'C', 'C', 'C'}},
      {"squash clear at the end", concat({squash9({{'A', 256}, {}}), Bytes{0}}), 2, 5,
       "CDC clear code without continuation"},
      {"squash output over the size", squash9({{'A', 'B', 257, 259}}), 2, 6, PackError(pack_errors::OutputTooLarge{7, 6})},
      {"squash size mismatch", squash9({{'A', 'B'}}), 2, 3, "CDC raw decoded size mismatch"},
      {"squashed sectors", squash9({{1, 0xFF, 0, 258, 258, 258}}), 3, 512, Bytes(512, 0)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    expect_outcome(decode_cdc_packet(r.packed, r.method, r.size), r.expected);
  }
}

// Unix compress writes the same code stream behind a 3-byte header.
TEST(CompactedDiskOracle, SquashStreamsOfCompress) {
  VQ_REQUIRE_TOOL("compress");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  Bytes big;  // long enough to fill the table and make compress clear it
  std::uint32_t x = 1;
  for (int round = 0; round < 6; ++round) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      big.push_back(text[i]);
      // True when the top four bits of x are zero, about one time in sixteen. The bytes slipped in
      // make the six rounds differ from each other, and the fixed seed makes them the same in each
      // run.
      if ((x = x * 1103515245 + 12345) >> 28 == 0) big.push_back(static_cast<std::uint8_t>(x >> 16));
    }
  }
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {{"text", text}, {"big", big}, {"zeros", Bytes(100000, 0)}, {"two bytes", Bytes{'h', 'i'}}};
  int checked = 0;
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.name);
    const auto path = tmp / in.name;
    ASSERT_TRUE(vq::testing::write_file(path, in.data));
    // -b13 limits the codes to 13 bits, and -f makes compress write its stream even when the
    // result is no smaller, as with the two-byte input.
    const auto z = vq::testing::shell_output("compress -f -b13 -c < " + vq::testing::shell_quote(path.string()));
    ASSERT_TRUE(z && z->size() > 3);
    ASSERT_EQ((*z)[2], 0x8D);  // block mode, 13 bits
    const Bytes stream(z->begin() + 3, z->end());
    expect_outcome(decode_cdc_packet(stream, 2, in.data.size()), in.data);
    ++checked;
  }
  EXPECT_EQ(checked, 4);

  // A whole disk whose packets compress squashed: track 1 as it is (method
  // 2), track 2 sector-coded first (method 3), nine sectors each.
  const Bytes track1(text.begin(), text.begin() + 9 * 512);
  Bytes coded2;
  // Three runs of 128 zeros and one of 128 times i: 9 bytes for each sector, 81 for the track,
  // against 4608 decoded. The loop below builds the same sectors in plain form.
  for (int i = 0; i < 9; ++i) coded2.insert(coded2.end(), {1, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, static_cast<std::uint8_t>(i)});
  Bytes track2;
  for (int i = 0; i < 9; ++i) {
    track2.insert(track2.end(), 384, 0);
    track2.insert(track2.end(), 128, static_cast<std::uint8_t>(i));
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
  // the empty result makes the disk below fail too. Both calls can share one path, as the output
  // is read before the file is written again.
  const auto squash = [&](const Bytes& data) {
    const auto path = tmp / "track";
    EXPECT_TRUE(vq::testing::write_file(path, data));
    const auto z = vq::testing::shell_output("compress -f -b13 -c < " + vq::testing::shell_quote(path.string()));
    EXPECT_TRUE(z && z->size() > 3);
    return z ? Bytes(z->begin() + 3, z->end()) : Bytes{};
  };
  Header one_side;
  one_side.last_side = 1;
  Packet p1;
  p1.words = {0x0009};
  p1.method = 2;
  p1.decoded = track1;
  p1.packed = squash(track1);
  // Keeps the word 0x0009, so track 2 has nine sectors as well.
  Packet p2 = p1;
  p2.t0 = p2.t1 = 2;
  p2.method = 3;
  p2.decoded = track2;
  // Squashes the sector-coded bytes, while `decoded` holds the plain track: the size and CRC in
  // the packet describe the data after both steps are undone.
  p2.packed = squash(coded2);
  const Bytes file = concat({file_start(one_side), packet(p1), packet(p2), kEnd});
  const auto disk = decode_compacted_disk(file, 1 << 20);
  ASSERT_TRUE(disk.has_value()) << disk.error().message();
  EXPECT_EQ(disk->data, concat({track1, track2}));
  EXPECT_EQ(disk->tracks.size(), 2u);
}

}  // namespace
}  // namespace vq::pack
