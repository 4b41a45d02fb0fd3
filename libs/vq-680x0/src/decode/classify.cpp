// Sorting opcode words into instruction families: the first form row of the
// word's line that fits it on the model (see form_table.hpp), kept per model
// in a table of all 65,536 words once the model is in real use.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "decode/class_tables.hpp"
#include "vq/m68k/cpu.hpp"

namespace vq::m68k {
namespace {

// A model is answered from the rows until it has been asked about as many
// words as painting its table costs in row tests: a run that decodes a few
// words for a second model (the decoding front does, for forms later
// processors add) never pays for that model's table, and a model in real
// use pays about twice.
constexpr std::uint32_t kAsksBeforeTable = 4096;
std::array<std::atomic<std::uint32_t>, kCpuModelCount> g_asked{};

// Rows painted last to first, each over the words its bits allow, so that
// the first row that fits a word is the one left standing.
void paint(detail::ClassTable& t, CpuModel model) {
  t.fill(MnemonicClass::Illegal);
  const auto& rows = detail::rows::kRows;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const InstructionForm& f = rows[i];
    if (!f.models.has(model)) continue;
    const auto free = static_cast<std::uint16_t>(~f.mask);
    std::uint16_t sub = 0;
    do {
      const auto word = static_cast<std::uint16_t>(f.match | sub);
      if (f.word_fits(word)) t[word] = f.cls;
      sub = static_cast<std::uint16_t>((sub - free) & free);
    } while (sub != 0);
  }
}

const detail::ClassTable& build_class_table(std::size_t m) {
  static std::mutex build;
  static std::array<std::unique_ptr<detail::ClassTable>, kCpuModelCount> tables;
  const std::lock_guard lock(build);
  if (!tables[m]) {
    auto t = std::make_unique<detail::ClassTable>();
    paint(*t, static_cast<CpuModel>(m));
    tables[m] = std::move(t);
    detail::g_class_tables[m].store(tables[m].get(), std::memory_order_release);
  }
  return *tables[m];
}

}  // namespace

namespace detail {

std::array<std::atomic<const ClassTable*>, kCpuModelCount> g_class_tables{};

MnemonicClass classify_before_table(std::uint16_t word, CpuModel model) {
  const auto m = static_cast<std::size_t>(model);
  if (m >= static_cast<std::size_t>(kCpuModelCount)) return MnemonicClass::Illegal;
  if (const ClassTable* t = g_class_tables[m].load(std::memory_order_acquire)) return (*t)[word];
  if (g_asked[m].fetch_add(1, std::memory_order_relaxed) < kAsksBeforeTable) {
    const std::size_t i = first_row(word, model);
    return i < rows::kRowCount ? rows::kRows[i].cls : MnemonicClass::Illegal;
  }
  return build_class_table(m)[word];
}

}  // namespace detail

MnemonicClass classify_opcode(std::uint16_t word, CpuModel model) {
  return detail::classify_fast(word, model);
}

CpuSet cpu_set_of(MnemonicClass cls) {
  const auto i = static_cast<std::size_t>(cls);
  return CpuSet{i < detail::kFormClassCpuSets.size() ? detail::kFormClassCpuSets[i] : std::uint16_t{0}};
}

bool class_allowed_on(MnemonicClass cls, CpuModel model) {
  return detail::allowed_on(cls, model);
}

}  // namespace vq::m68k
