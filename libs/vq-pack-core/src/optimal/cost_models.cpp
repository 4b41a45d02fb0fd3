/*
 * Gives the size in bits of a match, and for one format of a literal, under the code tables of
 * several packers. Each cost function takes a length and a distance and returns nothing when the
 * format has no code for the pair. The ICE 2.40 costs are scaled by 1024, so they cannot be
 * compared with the others directly. The prune functions at the end hand a candidate list to
 * prune_match_candidates_by together with the cost function of their format. Since the costs
 * mirror the formats' code tables, a changed limit or bit count must match what the format can
 * really write.
 */
#include "optimal/cost_models.hpp"

namespace vq::pack {
namespace {

// An empty cost means that the format cannot write the match at all; it must not be read as a cost
// of zero.
constexpr MatchCost kNoCost = std::nullopt;

// The offset part of the Automation 2.51, JAM V2 and ICE 2.40 codes for
// matches of three bytes and more, with the length part after it.
std::uint32_t three_class_offset_bits(std::uint64_t offset) { return offset < 32 ? 7 : offset < 288 ? 9 : 14; }
// Meant for lengths from 3 up. A length of 2 would fall into the 4-bit class, so callers deal with
// it before they come here.
std::uint32_t four_class_length_bits(std::uint64_t length) {
  return length == 3 ? 2 : length <= 5 ? 4 : length <= 9 ? 6 : 14;
}

// Fire's offsets fall into consecutive ranges of 4, 8, 12 and 16 bits; the
// index of the range, or 4 beyond the last.
unsigned fire_offset_range(std::uint64_t offset) {
  // Each limit is the one before plus the size of the range: 16, then 16 + 256 = 272, 272 + 4096 =
  // 4368 and 4368 + 65536 = 69904. Offset 300 is in range 2, which has 12 bits.
  return offset < 16 ? 0 : offset < 272 ? 1 : offset < 4368 ? 2 : offset < 69904 ? 3 : 4;
}

// One of Imploder's length classes: three distance ranges, from 0, from
// base1 and from base2, of b0, b1 and b2 bits.

}  // namespace

MatchCost automation_v251_match_cost(std::uint64_t max_distance, std::uint64_t length, std::uint64_t distance) {
  // A distance shorter than the length is refused, so the source never overlaps the bytes being
  // written and the subtraction below cannot wrap.
  if (length < 2 || distance < length || distance > max_distance) return kNoCost;
  const std::uint64_t diff = distance - length;
  if (length == 2) return diff < 64 ? MatchCost(9) : diff < 576 ? MatchCost(12) : kNoCost;
  // The last offset class runs from 288 to 4383, which is 4096 values. Length 4 at distance 104
  // has diff 100 and costs 9 + 4 = 13 bits.
  if (diff > 4383) return kNoCost;
  return three_class_offset_bits(diff) + four_class_length_bits(length);
}

MatchCost jam_v2_match_cost(std::uint64_t max_distance, std::uint64_t length, std::uint64_t distance) {
  if (length < 2 || length > 1023 || distance < length || distance > max_distance) return kNoCost;
  const std::uint64_t diff = distance - length;
  if (diff > 4383) return kNoCost;
  // Two-byte matches cost one bit less than in Automation 2.51; longer ones cost the same.
  if (length == 2) return diff < 64 ? MatchCost(8) : diff < 576 ? MatchCost(11) : kNoCost;
  return three_class_offset_bits(diff) + four_class_length_bits(length);
}

MatchCost stonecracker_match_cost(std::uint64_t length, std::uint64_t distance) {
  // The cost depends on the length alone, while the reach grows with it. At distance 600 lengths 2
  // and 3 have no code, length 4 costs 14 bits and length 5 costs 24.
  if (distance < 1 || distance > 4096) return kNoCost;
  if (length == 2) return distance <= 256 ? MatchCost(10) : kNoCost;
  if (length == 3) return distance <= 512 ? MatchCost(12) : kNoCost;
  if (length == 4) return distance <= 1024 ? MatchCost(14) : kNoCost;
  if (length >= 5 && length <= 260) return 24;
  return kNoCost;
}

MatchCost dbug_v20_match_cost(std::uint64_t length, std::uint64_t distance) {
  if (length < 2 || length > 71 || distance < 1 || distance > 4096) return kNoCost;
  const std::uint32_t length_bits = length <= 3 ? 3 : length <= 7 ? 5 : 9;
  // The limits include their last value: distance 64 takes 8 bits, 65 takes 10. Length 8 at
  // distance 65 costs 9 + 10 = 19 bits.
  const std::uint32_t distance_bits = distance <= 64 ? 8 : distance <= 256 ? 10 : distance <= 1024 ? 12 : 14;
  return length_bits + distance_bits;
}

MatchCost dbug_v10_match_cost(std::uint64_t length, std::uint64_t distance) {
  if (length < 2 || length > 256 || distance < 1 || distance > 4096) return kNoCost;
  // A length of 256 is written as 255 bits of unary code, like 255.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 255)) + 9 + (distance > 256 ? 4 : 0);
}

MatchCost pompey_match_cost(std::uint64_t length, std::uint64_t distance) {
  if (length < 2 || length > 256 || distance < 1 || distance > 65535) return kNoCost;
  // A distance of 1 repeats the last byte and has codes of its own, which depend only on the
  // length.
  if (distance == 1) return length <= 16 ? 11u : 15u;
  const unsigned band = distance < 16 ? 0 : distance < 256 ? 1 : distance < 4096 ? 2 : 3;
  const std::uint32_t general = (length <= 16 ? 9u : length <= 64 ? 11u : 13u) + 6 + 4 * band;
  // The short codes of lengths 2 to 5, where the band allows one.
  MatchCost short_code;
  if (length == 2 && band <= 1) short_code = 11;
  if (length == 3 && band <= 2) short_code = 9 + 4 * band;
  if (length == 4 && band <= 2) short_code = 11 + 4 * band;
  if (length == 5) short_code = 11 + 4 * band;
  // Length 4 at distance 20 is in band 1: the general code takes 9 + 6 + 4 = 19 bits, the short
  // one 11 + 4 = 15. Length 2 from distance 256 on has no short code and pays the general price.
  return short_code ? std::min(general, *short_code) : general;
}

MatchCost sentry_match_cost(std::uint64_t length, std::uint64_t distance) {
  if (length < 2 || length > 562 || distance < 1 || distance > 8192) return kNoCost;
  if (length == 2) return distance < 256 ? MatchCost(10) : kNoCost;
  // Lengths 3 to 6 reach only as far as 688, while longer ones reach 8192. At distance 689 length
  // 6 has no code, but length 7 costs 9 + 11 = 20 bits.
  if (length <= 6) {
    if (distance > 688) return kNoCost;
    const std::uint32_t bits = distance <= 16 ? 11 : distance <= 48 ? 12 : distance <= 176 ? 14 : 16;
    return length == 3 ? bits - 2 : bits;
  }
  const std::uint32_t length_bits = length < 10 ? 9 : length < 18 ? 10 : length < 50 ? 12 : 16;
  const std::uint32_t distance_bits = distance <= 32 ? 7 : distance <= 288 ? 10 : distance <= 800 ? 11 : 15;
  return length_bits + distance_bits;
}

// Only forwards; the costs themselves are in the inline function, and a change to them belongs
// there.
MatchCost imploder_match_cost(std::uint64_t length, std::uint64_t distance) {
  return imploder_match_cost_inline(length, distance);
}

MatchCost atomik_v33_match_cost(std::uint64_t length, std::uint64_t distance) {
  if (length < 2 || distance < 1) return kNoCost;
  const std::uint64_t x = (distance - 1) % 65536;
  if (length == 2) {
    // Two-byte matches have their own, shorter set of ranges, ending at 992 where longer matches
    // go on to 16224.
    if (x >= 992) return kNoCost;
    return 2 + (x < 32 ? 8 : x < 96 ? 9 : x < 224 ? 10 : x < 480 ? 11 : 12);
  }
  if (x >= 16224) return kNoCost;
  const std::uint32_t offset_bits = x < 32     ? 8
                                    : x < 96   ? 9
                                    : x < 352  ? 11
                                    : x < 864  ? 12
                                    : x < 1888 ? 13
                                    : x < 3936 ? 14
                                    : x < 8032 ? 15
                                               : 16;
  // Up to length 7 the length costs as many bits as its own value; length 8 jumps to 11. Length 3
  // at distance 33 has x = 32 and costs 9 + 3 = 12 bits.
  const std::uint32_t length_bits = length < 8 ? static_cast<std::uint32_t>(length) : length < 23 ? 11 : length < 278 ? 19 : 33;
  return offset_bits + length_bits;
}

MatchCost atomik_v35_match_cost(std::uint64_t length, std::uint64_t distance) {
  if (length < 2 || distance < 1) return kNoCost;
  // The limit applies to the distance itself, not to the zero-based x: distance 864 has x = 863
  // and costs 14 + 2 = 16 bits, 865 has no code.
  if (length == 2 && distance > 864) return kNoCost;
  const std::uint64_t x = (distance - 1) % 65536;
  const std::uint32_t offset_bits = x < 32      ? 9
                                    : x < 64    ? 10
                                    : x < 256   ? 12
                                    : x < 512   ? 13
                                    : x < 1024  ? 14
                                    : x < 2048  ? 15
                                    : x < 4096  ? 16
                                    : x < 8192  ? 17
                                    : x < 16384 ? 18
                                                : 19;
  const std::uint32_t length_bits = length == 2 ? 2 : length <= 16 ? 6 : length <= 256 ? 14 : 28;
  return offset_bits + length_bits;
}

MatchCost fire_match_cost(std::uint64_t length, std::uint64_t distance) {
  // This distance marks a fill, priced by length alone. It must be tested before the limits below,
  // because a fill may be a single byte or longer than 340.
  if (distance == kFireFillDistance) {
    if (length == 0) return kNoCost;
    return length == 1 ? 6u : length <= 16 ? 10u : length <= 272 ? 14u : length <= 4368 ? 18u : 22u;
  }
  if (length < 2 || length > 340) return kNoCost;
  const unsigned range = fire_offset_range(distance);
  if (length == 2) return distance < 256 ? MatchCost(10) : kNoCost;
  if (length <= 5) {
    if (range > 2) return kNoCost;
    return (length == 3 ? 8u : 10u) + 4 * range;
  }
  if (range > 3) return kNoCost;
  // Length 6 at distance 300 is in range 2 and costs 12 + 10 = 22 bits; length 4 there takes the
  // branch above and costs 10 + 8 = 18.
  return 4 * (range + 1) + (length <= 20 ? 10u : length <= 68 ? 12u : 14u);
}

std::uint32_t fire_literal_cost(std::uint8_t byte) {
  if (byte == 0) return 4;
  // The bit test holds for bytes with a single bit set, such as 0x40, but also for 0, so the
  // cheaper zero has to be handled first.
  if (byte == 255 || (byte & (byte - 1)) == 0) return 6;
  return 9;
}

// Takes the offset as the code stores it, so unlike the Automation and JAM functions it does not
// subtract the length. A bit counts as 1024 units: length 3 at offset 40 gives (9 + 2) * 1024 =
// 11264.
MatchCost ice_v240_match_cost(std::uint64_t length, std::uint64_t offset) {
  if (length < 2) return kNoCost;
  if (length == 2) return offset < 64 ? MatchCost(8 * 1024) : offset < 576 ? MatchCost(11 * 1024) : kNoCost;
  if (offset > 4383) return kNoCost;
  return (three_class_offset_bits(offset) + four_class_length_bits(length)) * 1024;
}

MatchCost speed3_fixed_match_cost(std::uint64_t length, std::uint64_t distance) {
  // Distances count from 0 here, so 0 is valid, unlike in most functions above.
  if (length < 2 || length > 16661 || distance >= 16225) return kNoCost;
  if (length == 2) {
    if (distance >= 369) return kNoCost;
    return distance < 16 ? 11u : distance < 48 ? 12u : distance < 112 ? 13u : 15u;
  }
  const std::uint32_t g = distance < 32     ? 11
                          : distance < 96   ? 12
                          : distance < 352  ? 14
                          : distance < 864  ? 15
                          : distance < 1888 ? 16
                          : distance < 3936 ? 17
                          : distance <= 8031 ? 18
                                             : 19;
  // Lengths 3 to 7 all cost the same at a given distance. Length 30 at distance 100 costs 14 + 12
  // = 26 bits.
  if (length <= 7) return g;
  return g + (length < 23 ? 4u : length < 278 ? 12u : 26u);
}

// The list is changed in place. The lambda binds max_distance because the helper calls a cost with
// length and distance only, in that order; both have the same type, so swapping them would still
// compile.
void prune_match_candidates_automation_v251(std::vector<MatchCandidate>& list, std::uint64_t max_distance) {
  prune_match_candidates_by(list, [max_distance](std::uint64_t length, std::uint64_t distance) {
    return automation_v251_match_cost(max_distance, length, distance);
  });
}

void prune_match_candidates_jam_v2(std::vector<MatchCandidate>& list, std::uint64_t max_distance) {
  prune_match_candidates_by(list, [max_distance](std::uint64_t length, std::uint64_t distance) {
    return jam_v2_match_cost(max_distance, length, distance);
  });
}

// No distance limit to bind here, so the cost function is passed as it is; the functions below do
// the same.
void prune_match_candidates_stonecracker(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, stonecracker_match_cost);
}
void prune_match_candidates_dbug_v20(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, dbug_v20_match_cost);
}
void prune_match_candidates_dbug_v10(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, dbug_v10_match_cost);
}
void prune_match_candidates_pompey(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, pompey_match_cost);
}
void prune_match_candidates_sentry(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, sentry_match_cost);
}
void prune_match_candidates_imploder(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, imploder_match_cost);
}
void prune_match_candidates_atomik_v33(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, atomik_v33_match_cost);
}
void prune_match_candidates_atomik_v35(std::vector<MatchCandidate>& list) {
  prune_match_candidates_by(list, atomik_v35_match_cost);
}

}  // namespace vq::pack
