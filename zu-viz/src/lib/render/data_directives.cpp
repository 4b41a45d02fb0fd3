#include "render/data_directives.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "render/dialects.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Operands start in this column after the indent.
constexpr std::size_t kOperandColumn = 8;

void append_hex_list(std::string& out, Bytes bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_hex_number(out, bytes[i], 2);
  }
}

// The indent, the mnemonic and what separates it from its operands.
void start_line(std::string& out, std::string_view indent, std::string_view mnemonic) {
  out.append(indent);
  out.append(mnemonic);
  if (!indent.empty() && indent.front() == '\t') {
    out.push_back('\t');
  } else {
    out.append(kOperandColumn - std::min(mnemonic.size(), kOperandColumn - 1), ' ');
  }
}

void push_addressed(ListingWriter& w, std::uint32_t address, std::string_view line) {
  if (w.track_addresses) w.pending_address = address;
  push_listing_data(w, line);
}

std::uint16_t be16_at(Bytes b, std::size_t off) {
  return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}

std::uint32_t be32_at(Bytes b, std::size_t off) {
  return (std::uint32_t{b[off]} << 24) | (std::uint32_t{b[off + 1]} << 16) |
         (std::uint32_t{b[off + 2]} << 8) | b[off + 3];
}

std::uint32_t unit_at(Bytes b, std::size_t off, std::size_t unit) {
  switch (unit) {
    case 1: return b[off];
    case 2: return be16_at(b, off);
    default: return be32_at(b, off);
  }
}

// A byte that may sit inside a double-quoted run in the object listings and
// text lines.
bool is_plain_text(std::uint8_t b) { return b >= 0x20 && b <= 0x7E && b != '"'; }

// Inside packed data regions apostrophes and backslashes stay numeric too,
// so that no assembler reads them as a quote or an escape.
bool is_strict_text(std::uint8_t b) { return is_plain_text(b) && b != '\'' && b != '\\'; }

std::size_t equal_run(Bytes b, std::size_t from, std::size_t to) {
  std::size_t i = from + 1;
  while (i < to && b[i] == b[from]) ++i;
  return i - from;
}

void append_string_operands(std::string& out, Bytes bytes, bool single_quotes = false) {
  std::size_t text = 0;
  for (std::uint8_t b : bytes) text += is_strict_text(b) ? 1 : 0;
  if (text <= 2 || 3 * text < bytes.size()) {
    append_hex_list(out, bytes);
    return;
  }
  for (std::size_t i = 0; i < bytes.size();) {
    if (i != 0) out.push_back(',');
    if (!is_strict_text(bytes[i])) {
      append_hex_number(out, bytes[i], 2);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < bytes.size() && is_strict_text(bytes[j])) ++j;
    const char quote = single_quotes || j - i == 1 ? '\'' : '"';
    out.push_back(quote);
    out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    out.push_back(quote);
    i = j;
  }
}

// The fill line of `count` units; false when the dialect can only fold zeros
// and the value is not zero.
bool append_fill(std::string& out, std::string_view indent, char letter, std::uint32_t count,
                 bool zero, std::string_view value_text, ListingDialect dialect) {
  if (dialect_has_dcb(dialect)) {
    const char dcb[] = {'d', 'c', 'b', '.', letter};
    start_line(out, indent, std::string_view(dcb, sizeof dcb));
    fmt::format_to(std::back_inserter(out), "{},{}\n", count, value_text);
    return true;
  }
  if (!zero) return false;
  const char ds[] = {'d', 's', '.', letter};
  start_line(out, indent, std::string_view(ds, sizeof ds));
  fmt::format_to(std::back_inserter(out), "{}\n", count);
  return true;
}

// The settings every line of one data region needs.
struct RegionWriter {
  ListingWriter& w;
  Bytes bytes;
  std::string indent;
  std::span<const std::uint32_t> breaks;
  ListingDialect dialect = ListingDialect::VqAsm;
  bool packing = true;
  bool strings = true;
  std::string line{};  // reused for every line
  std::string value_text{};

  RegionWriter(ListingWriter& writer, Bytes data, const DisOptions& options)
      : w(writer),
        bytes(data),
        breaks(options.extra_words),
        dialect(options.dialect),
        packing(options.data_pack),
        strings(options.strings) {
    write_indent(indent, options.indent);
  }

  // How many units of `unit` bytes fit between `address` and the next break
  // address above it (at least one); `cap` when there is no break.
  std::size_t units_before_break(std::uint32_t address, std::size_t unit, std::size_t cap) const {
    const auto it = std::upper_bound(breaks.begin(), breaks.end(), address);
    if (it == breaks.end()) return cap;
    const std::size_t room = std::max<std::size_t>(1, (*it - address) / unit);
    return std::min(cap, room);
  }

  bool foldable(std::uint32_t value) const { return value == 0 || dialect_has_dcb(dialect); }

  // Writes one fill line for the run of equal units at `off` when packing is
  // on and the run reaches `threshold` units before the region end and the
  // next break; answers the bytes it covered, 0 when it wrote nothing.
  std::size_t try_fold(std::size_t off, std::size_t end, std::uint32_t address, std::size_t unit,
                       std::size_t threshold) {
    if (!packing) return 0;
    const std::uint32_t value = unit_at(bytes, off, unit);
    if (!foldable(value)) return 0;
    const std::size_t limit = units_before_break(address, unit, (end - off) / unit);
    if (limit < threshold) return 0;
    std::size_t count = 1;
    while (count < limit && unit_at(bytes, off + count * unit, unit) == value) ++count;
    if (count < threshold) return 0;
    const char letter = unit == 1 ? 'b' : unit == 2 ? 'w' : 'l';
    value_text.clear();
    append_hex_number(value_text, value, static_cast<int>(unit * 2));
    line.clear();
    if (!append_fill(line, indent, letter, static_cast<std::uint32_t>(count), value == 0,
                     value_text, dialect)) {
      return 0;
    }
    push_addressed(w, address, line);
    return count * unit;
  }

  // The bytes of the next "dc.b" line at `off` with packing on: at most 16,
  // but a foldable run of 16 or more that starts inside the next 16 bytes
  // and ends within the 31-byte window is left for the following line.
  std::size_t packed_byte_line_length(std::size_t off, std::size_t remaining) const {
    const std::size_t full = std::min<std::size_t>(16, remaining);
    const std::size_t window = std::min<std::size_t>(16 + 15, remaining);
    const std::size_t r0 = equal_run(bytes, off, off + window);
    if (r0 >= 16 || r0 + 16 > window) return full;
    std::size_t q = r0;
    while (q < 16 && q + 16 <= window) {
      const std::size_t run = equal_run(bytes, off + q, off + window);
      if (foldable(bytes[off + q]) && run > 15) return q;
      q += run;
    }
    return full;
  }

  void byte_region(std::size_t off, std::size_t end, std::uint32_t address) {
    while (off < end) {
      if (const std::size_t folded = try_fold(off, end, address, 1, 16); folded != 0) {
        off += folded;
        address += static_cast<std::uint32_t>(folded);
        continue;
      }
      const std::size_t remaining = end - off;
      std::size_t n = packing ? packed_byte_line_length(off, remaining) : 1;
      n = units_before_break(address, 1, std::min(n, remaining));
      line.clear();
      start_line(line, indent, "dc.b");
      if (strings) {
        append_string_operands(line, bytes.subspan(off, n), dialect_single_quotes(dialect));
      } else {
        append_hex_list(line, bytes.subspan(off, n));
      }
      line.push_back('\n');
      push_addressed(w, address, line);
      off += n;
      address += static_cast<std::uint32_t>(n);
    }
  }

  void single_unit(std::size_t off, std::uint32_t address, std::size_t unit) {
    line.clear();
    start_line(line, indent, unit == 1 ? "dc.b" : "dc.w");
    append_hex_number(line, unit_at(bytes, off, unit), static_cast<int>(unit * 2));
    line.push_back('\n');
    push_addressed(w, address, line);
  }

  // Word or long region; a tail shorter than one unit is written as a word
  // (longs only) and then a byte.
  void unit_region(std::size_t off, std::size_t end, std::uint32_t address, std::size_t unit) {
    const std::size_t threshold = unit == 2 ? 8 : 4;
    const std::size_t capacity = packing ? 16 / unit : 1;
    while (end - off >= unit) {
      if (const std::size_t folded = try_fold(off, end, address, unit, threshold); folded != 0) {
        off += folded;
        address += static_cast<std::uint32_t>(folded);
        continue;
      }
      const std::size_t n =
          units_before_break(address, unit, std::min(capacity, (end - off) / unit));
      line.clear();
      start_line(line, indent, unit == 2 ? "dc.w" : "dc.l");
      for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) line.push_back(',');
        append_hex_number(line, unit_at(bytes, off + i * unit, unit), static_cast<int>(unit * 2));
      }
      line.push_back('\n');
      push_addressed(w, address, line);
      off += n * unit;
      address += static_cast<std::uint32_t>(n * unit);
    }
    if (end - off >= 2) {
      single_unit(off, address, 2);
      off += 2;
      address += 2;
    }
    if (off < end) single_unit(off, address, 1);
  }
};

// The unit width of a data region of `n` bytes at `address`.
std::size_t region_unit(Bytes region, std::uint32_t address, DataWidth data_width) {
  const bool odd = (address & 1u) != 0;
  switch (data_width) {
    case DataWidth::Byte: return 1;
    case DataWidth::Word: return odd ? 1 : 2;
    case DataWidth::Long: return odd ? 1 : 4;
    default: break;
  }
  const std::size_t n = region.size();
  if (odd || n < 2) return 1;
  if (n % 4 == 0 && n >= 8) {
    std::size_t zero_topped = 0;
    for (std::size_t i = 0; i < n; i += 4) zero_topped += region[i] == 0 ? 1 : 0;
    if (4 * zero_topped >= 3 * (n / 4)) return 4;
  }
  return 2;
}

// Quoted text lines: collects the operands of the current line and writes
// it when the next item would not fit.
class TextLines {
 public:
  TextLines(ListingWriter& w, std::string_view indent, std::optional<std::string_view> suffix,
            char quote_mark)
      : w_(w), indent_(indent), suffix_(suffix), quote_mark_(quote_mark) {
    const std::ptrdiff_t budget = 72 - static_cast<std::ptrdiff_t>(indent.size());
    width_ = std::clamp<std::ptrdiff_t>(budget, 40, 64);
  }

  void hex_item(std::uint8_t b, std::uint32_t address) {
    if (!ops_.empty() && length() + 1 + 3 > width_) flush();
    open(address);
    append_hex_number(ops_, b, 2);
  }

  void text_run(std::string_view run, std::uint32_t address) {
    while (!run.empty()) {
      const auto r = static_cast<std::ptrdiff_t>(run.size());
      if (ops_.empty()) {
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(width_ - 2),
                                                       run.size());
        open(address);
        quote(run.substr(0, take));
        run.remove_prefix(take);
        address += static_cast<std::uint32_t>(take);
        if (!run.empty()) flush();
        continue;
      }
      const std::ptrdiff_t k = length() + 1;
      if (width_ - k >= r + 2) {
        open(address);
        quote(run);
        return;
      }
      if (r + 2 <= width_) {
        flush();
        continue;
      }
      const std::ptrdiff_t room = width_ - k - 2;
      if (room < 8) {
        flush();
        continue;
      }
      const auto take = static_cast<std::size_t>(room);
      open(address);
      quote(run.substr(0, take));
      run.remove_prefix(take);
      address += static_cast<std::uint32_t>(take);
      flush();
    }
  }

  void flush() {
    if (ops_.empty()) return;
    line_.clear();
    start_line(line_, indent_, "dc.b");
    line_.append(ops_);
    if (first_ && suffix_) {
      line_.append(*suffix_);
    } else {
      line_.push_back('\n');
    }
    first_ = false;
    push_addressed(w_, line_address_, line_);
    ops_.clear();
  }

 private:
  std::ptrdiff_t length() const { return static_cast<std::ptrdiff_t>(ops_.size()); }

  // Starts the next item: a comma on a line that has items, the line's
  // address on an empty one.
  void open(std::uint32_t address) {
    if (ops_.empty()) {
      line_address_ = address;
    } else {
      ops_.push_back(',');
    }
  }

  void quote(std::string_view text) {
    ops_.push_back(quote_mark_);
    ops_.append(text);
    ops_.push_back(quote_mark_);
  }

  ListingWriter& w_;
  std::string_view indent_;
  std::optional<std::string_view> suffix_;
  char quote_mark_;
  std::ptrdiff_t width_ = 64;
  std::string ops_{};
  std::string line_{};
  std::uint32_t line_address_ = 0;
  bool first_ = true;
};

void write_hex_byte_lines(ListingWriter& w, Bytes bytes, std::uint32_t address,
                          std::string_view indent, std::size_t per_line) {
  std::string line;
  for (std::size_t off = 0; off < bytes.size(); off += per_line) {
    const std::size_t n = std::min(per_line, bytes.size() - off);
    line.clear();
    start_line(line, indent, "dc.b");
    append_hex_list(line, bytes.subspan(off, n));
    line.push_back('\n');
    push_addressed(w, address + static_cast<std::uint32_t>(off), line);
  }
}

}  // namespace

void append_hex_number(std::string& out, std::uint32_t value, int digits) {
  out.push_back('$');
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xFu]);
  }
}

std::string join_hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 4);
  append_hex_list(out, bytes);
  return out;
}

std::optional<std::string> emit_fill_directive(std::string_view indent, char size_letter,
                                               std::uint32_t count, bool value_is_zero,
                                               std::string_view value_text, ListingDialect dialect) {
  std::string out;
  if (!append_fill(out, indent, size_letter, count, value_is_zero, value_text, dialect)) {
    return std::nullopt;
  }
  return out;
}

void emit_data_region(ListingWriter& w, std::span<const std::uint8_t> bytes, std::size_t start,
                      std::size_t end, std::uint32_t address, const DisOptions& options) {
  end = std::min(end, bytes.size());
  if (start >= end) return;
  RegionWriter writer(w, bytes, options);
  const std::size_t unit = region_unit(bytes.subspan(start, end - start), address,
                                       options.data_width);
  if (unit == 1) {
    writer.byte_region(start, end, address);
  } else {
    writer.unit_region(start, end, address, unit);
  }
}

void emit_byte_data(ListingWriter& w, std::span<const std::uint8_t> bytes, std::uint32_t address,
                    const DisOptions& options) {
  std::string indent;
  write_indent(indent, options.indent);
  std::string line;
  const std::size_t size = bytes.size();
  // A run of a non-zero byte becomes a fill only where the dialect has one.
  const auto fill = [&](std::size_t at, std::size_t run) {
    return run >= 16 && (bytes[at] == 0 || dialect_has_dcb(options.dialect));
  };
  std::size_t l = 0;
  while (l < size) {
    const std::size_t j = equal_run(bytes, l, size);
    const auto at = address + static_cast<std::uint32_t>(l);
    if (fill(l, j)) {
      line.clear();
      if (bytes[l] == 0) {
        start_line(line, indent, "ds.b");
        fmt::format_to(std::back_inserter(line), "{}", j);
      } else {
        start_line(line, indent, "dcb.b");
        fmt::format_to(std::back_inserter(line), "{},", j);
        append_hex_number(line, bytes[l], 2);
      }
      line.push_back('\n');
      push_addressed(w, at, line);
      l += j;
      continue;
    }
    // The chunk stops in front of the next run that will become a fill.
    std::size_t pos = l + j;
    std::size_t chunk_end = size;
    while (size - pos >= 16) {
      const std::size_t run = equal_run(bytes, pos, size);
      if (fill(pos, run)) {
        chunk_end = pos;
        break;
      }
      pos += run;
    }
    const Bytes chunk = bytes.subspan(l, chunk_end - l);
    if (options.strings) {
      emit_text_data(w, chunk, at, indent, std::nullopt, dialect_text_quoting(options.dialect));
    } else {
      write_hex_byte_lines(w, chunk, at, indent, options.data_pack ? 16 : 1);
    }
    l = chunk_end;
  }
}

void emit_words_one_per_line(ListingWriter& w, std::span<const std::uint8_t> bytes,
                             std::size_t start, std::size_t end, std::uint32_t address,
                             std::string_view indent) {
  end = std::min(end, bytes.size());
  std::string line;
  std::size_t off = start;
  for (; off + 2 <= end; off += 2) {
    line.clear();
    start_line(line, indent, "dc.w");
    append_hex_number(line, be16_at(bytes, off), 4);
    line.push_back('\n');
    push_addressed(w, address + static_cast<std::uint32_t>(off - start), line);
  }
  for (; off < end; ++off) {
    line.clear();
    start_line(line, indent, "dc.b");
    append_hex_number(line, bytes[off], 2);
    line.push_back('\n');
    push_addressed(w, address + static_cast<std::uint32_t>(off - start), line);
  }
}

void emit_text_data(ListingWriter& w, std::span<const std::uint8_t> bytes, std::uint32_t address,
                    std::string_view indent, std::optional<std::string_view> first_line_suffix,
                    bool single_quotes) {
  emit_text_data(w, bytes, address, indent, first_line_suffix,
                 single_quotes ? TextQuoting::Single : TextQuoting::Double);
}

void emit_text_data(ListingWriter& w, std::span<const std::uint8_t> bytes, std::uint32_t address,
                    std::string_view indent, std::optional<std::string_view> first_line_suffix,
                    TextQuoting quoting) {
  TextLines lines(w, indent, first_line_suffix, quoting == TextQuoting::Single ? '\'' : '"');
  // Between single quotes the apostrophe and the backslash (an escape to
  // some assemblers) stay numeric, and so does the double quote, which some
  // readers of such listings still take for a string delimiter. Where a
  // backslash escapes the next byte of a string, a bare one would swallow
  // the closing quote.
  const auto text = [quoting](std::uint8_t b) {
    switch (quoting) {
      case TextQuoting::Single: return is_strict_text(b);
      case TextQuoting::DoubleNoBackslash: return is_plain_text(b) && b != '\\';
      case TextQuoting::Double: break;
    }
    return is_plain_text(b);
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto at = address + static_cast<std::uint32_t>(i);
    if (!text(bytes[i])) {
      lines.hex_item(bytes[i], at);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < bytes.size() && text(bytes[j])) ++j;
    lines.text_run(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), j - i), at);
    i = j;
  }
  lines.flush();
}

std::string format_string_operands(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_string_operands(out, bytes);
  return out;
}

std::string format_string_operands_dquote(std::span<const std::uint8_t> bytes) {
  return format_string_operands_quoted(bytes, TextQuoting::Double);
}

std::string format_string_operands_quoted(std::span<const std::uint8_t> bytes, TextQuoting quoting) {
  const char quote = quoting == TextQuoting::Single ? '\'' : '"';
  const auto text = [quoting](std::uint8_t b) {
    switch (quoting) {
      case TextQuoting::Single: return is_strict_text(b);
      case TextQuoting::DoubleNoBackslash: return is_plain_text(b) && b != '\\';
      case TextQuoting::Double: break;
    }
    return is_plain_text(b);
  };
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    if (i != 0) out.push_back(',');
    if (!text(bytes[i])) {
      append_hex_number(out, bytes[i], 2);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < bytes.size() && text(bytes[j])) ++j;
    out.push_back(quote);
    out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    out.push_back(quote);
    i = j;
  }
  return out;
}

void emit_raw_data_listing(ListingWriter& w, std::span<const std::uint8_t> bytes,
                           std::uint32_t origin, const DisOptions& options) {
  std::string indent;
  write_indent(indent, options.indent);
  std::string line;
  start_line(line, indent, "org");
  append_hex_number(line, origin, 8);
  line.append("\n");
  push_listing_str(w, line);
  push_listing_str(w, "\n");
  emit_byte_data(w, bytes, origin, options);
}

std::string format_raw_words(std::span<const std::uint8_t> bytes, std::string_view line_prefix,
                             std::string_view separator) {
  std::string out;
  for (std::size_t off = 0; off + 2 <= bytes.size(); off += 2) {
    if (off != 0) {
      out.push_back('\n');
      out.append(line_prefix);
    }
    out.append("dc.w");
    out.append(separator);
    append_hex_number(out, be16_at(bytes, off), 4);
  }
  return out;
}

}  // namespace zuviz
