#include "report/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "vq/base/text.hpp"

namespace zuviz {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // DEL is a control character like those below 0x20: JSON may hold it
    // raw, but a terminal showing the document would act on it.
    if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') continue;
    out.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
        break;
    }
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Texts come from file names, symbol tables and user input; a stray byte
  // must cost one replacement character, not the whole document.
  if (vq::is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, vq::utf8_lossy(text));
  }
}

std::string format_json_float(double number) {
  if (!std::isfinite(number)) return "null";

  // The shortest round-trip digits come from to_chars; only the layout of
  // those digits is ours: plain for 1e-6 <= |x| < 1e21, exponent form outside.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));

  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  std::string_view exp_text = sci.substr(e_pos + 1);
  const bool exp_negative = !exp_text.empty() && exp_text.front() == '-';
  if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+')) {
    exp_text.remove_prefix(1);
  }
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exp_negative) exponent = -exponent;

  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point after the first digit
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits.front());
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    const int shown = n - 1;
    out.push_back('e');
    out.push_back(shown < 0 ? '-' : '+');
    out += std::to_string(std::abs(shown));
  }
  return out;
}

void JsonTextWriter::begin_element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;
  if (has_elements_.back()) out_.push_back(',');
  out_.push_back('\n');
  out_.append(2 * has_elements_.size(), ' ');
  has_elements_.back() = true;
}

void JsonTextWriter::begin_container(char open) {
  begin_element();
  out_.push_back(open);
  has_elements_.push_back(false);
}

void JsonTextWriter::end_container(char close) {
  const bool had_elements = !has_elements_.empty() && has_elements_.back();
  if (!has_elements_.empty()) has_elements_.pop_back();
  if (had_elements) {
    out_.push_back('\n');
    out_.append(2 * has_elements_.size(), ' ');
  }
  out_.push_back(close);
}

void JsonTextWriter::begin_object() { begin_container('{'); }
void JsonTextWriter::end_object() { end_container('}'); }
void JsonTextWriter::begin_array() { begin_container('['); }
void JsonTextWriter::end_array() { end_container(']'); }

void JsonTextWriter::key(std::string_view name) {
  begin_element();
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void JsonTextWriter::string(std::string_view text) {
  begin_element();
  append_json_string(out_, text);
}

void JsonTextWriter::unsigned_number(std::uint64_t number) {
  begin_element();
  out_ += std::to_string(number);
}

void JsonTextWriter::signed_number(std::int64_t number) {
  begin_element();
  out_ += std::to_string(number);
}

void JsonTextWriter::float_number(double number) {
  begin_element();
  out_ += format_json_float(number);
}

void JsonTextWriter::boolean(bool flag) {
  begin_element();
  out_ += flag ? "true" : "false";
}

void JsonTextWriter::null() {
  begin_element();
  out_ += "null";
}

bool JsonTextWriter::value(const nlohmann::json& json) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::null: null(); return true;
    case Type::boolean: boolean(json.get<bool>()); return true;
    case Type::number_integer: signed_number(json.get<std::int64_t>()); return true;
    case Type::number_unsigned: unsigned_number(json.get<std::uint64_t>()); return true;
    case Type::number_float: float_number(json.get<double>()); return true;
    case Type::string: string(json.get_ref<const std::string&>()); return true;
    case Type::array:
      begin_array();
      for (const auto& element : json) {
        if (!value(element)) return false;
      }
      end_array();
      return true;
    case Type::object:
      begin_object();
      for (auto it = json.begin(); it != json.end(); ++it) {
        key(it.key());
        if (!value(it.value())) return false;
      }
      end_object();
      return true;
    case Type::binary:
    case Type::discarded:
      return false;
  }
  return false;
}

}  // namespace zuviz
