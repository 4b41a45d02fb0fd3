/*
 * Stores 24-bit words by address, groups them into runs of adjacent addresses and decodes those
 * runs one instruction after another. decode_dsp_program joins these steps for a whole map, and
 * the addresses of its records can then be collected into a set for lookups.
 */
#include "vq/dsp_dis/words.hpp"

#include <algorithm>
#include <array>

#include "vq/dsp56k/decode.hpp"

namespace vq::dsp_dis {

void set_dsp_word(DspWordMap& map, std::uint32_t address, std::uint32_t value) {
  // The mask keeps the low 24 bits, so 0x1234567 is stored as 0x234567. An existing word is
  // replaced.
  map.insert_or_assign(address, value & 0xFFFFFFu);
}

std::vector<WordRun> collect_word_runs(const DspWordMap& map) { return collect_word_runs_with_breaks(map, {}); }

std::vector<WordRun> collect_word_runs_with_breaks(const DspWordMap& map, const std::set<std::uint32_t>& breaks) {
  std::vector<WordRun> runs;
  bool open = false;
  for (const auto& [address, word] : map) {
    // The word at a break belongs to no run: addresses 10, 11 and 12 with a break at 11 give one
    // run at 10 and another at 12.
    if (breaks.contains(address)) {
      open = false;
      continue;
    }
    // The open flag also keeps back() from being called on an empty vector. The sum is 64 bits
    // wide so that it cannot wrap to address 0.
    if (open && static_cast<std::uint64_t>(address) == std::uint64_t{runs.back().start} + runs.back().words.size()) {
      runs.back().words.push_back(word);
      continue;
    }
    runs.push_back(WordRun{address, {word}});
    open = true;
  }
  return runs;
}

std::vector<dsp56k::DspInstruction> decode_dsp_run(std::uint32_t start, std::span<const std::uint32_t> words) {
  std::vector<dsp56k::DspInstruction> records;
  std::size_t i = 0;
  while (i < words.size()) {
    std::array<std::uint32_t, 3> window{};
    // Words past the end read as zero, so an instruction cut off by the end of the run still gives
    // a record, unlike in walk_dsp_code.
    for (std::size_t k = 0; k < window.size(); ++k) window[k] = i + k < words.size() ? words[i + k] : 0;
    const auto address = static_cast<std::uint32_t>(start + i);
    dsp56k::DspInstruction record = dsp56k::decode_dsp_instruction(window, address);
    record.address = address;
    // A word count of 0 still advances by one word, or the loop would not end.
    const std::size_t step = record.word_count == 0 ? 1 : record.word_count;
    records.push_back(record);
    i += step;
  }
  return records;
}

std::vector<dsp56k::DspInstruction> decode_dsp_program(const DspWordMap& map) {
  std::vector<dsp56k::DspInstruction> records;
  // Decoding run by run keeps an instruction from taking its extension word from across a gap.
  for (const WordRun& run : collect_word_runs(map)) {
    std::vector<dsp56k::DspInstruction> part = decode_dsp_run(run.start, run.words);
    records.insert(records.end(), part.begin(), part.end());
  }
  return records;
}

std::set<std::uint32_t> dsp_instruction_addresses(std::span<const dsp56k::DspInstruction> records) {
  std::vector<std::uint32_t> addresses;
  addresses.reserve(records.size());
  for (const auto& r : records) addresses.push_back(r.address);
  std::sort(addresses.begin(), addresses.end());
  // Sorted input: each element goes in at the end, in constant time.
  std::set<std::uint32_t> out;
  for (std::uint32_t a : addresses) out.emplace_hint(out.end(), a);
  return out;
}

}  // namespace vq::dsp_dis
