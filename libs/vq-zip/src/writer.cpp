/*
 * Builds a ZIP archive in memory, with each entry stored uncompressed. The add functions all go
 * through add_zip_entry, which appends header and data to local_ and the matching directory record
 * to central_, both with the writer's one time stamp. finish_zip then joins the two buffers and
 * closes them with the end record. The date functions at the end pack calendar or system time into
 * the two 16-bit DOS fields.
 */
#include "vq/zip/writer.hpp"

#include <string>

#include "vq/zip/crc32.hpp"
#include "writer_limits.hpp"

namespace vq::zip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersion20 = 20;
constexpr std::uint16_t kMadeByUnix = 0x0314;  // Unix, format version 2.0
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint16_t kSymlinkMode = 0xA1FF;  // 0o120777

// Writes the low byte first and drops everything above 16 bits, so ranges must be checked before:
// 0x0314 becomes 14 03.
void put16(std::vector<std::uint8_t>& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}

void put_bytes(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// The limits are checked before anything is appended, so a refused entry leaves the writer as it
// was. When has_mode is set, directory has no effect.
std::expected<void, ZipError> add_zip_entry(ZipWriter& w, std::string_view name, std::span<const std::uint8_t> data,
                                            bool directory, bool has_mode, std::uint16_t mode) {
  if (auto e = detail::entry_limit_error(name, data.size(), w.local_.size())) return std::unexpected(std::move(*e));
  const std::uint32_t crc = crc32(data);
  // Taken before the header is appended, because the directory record must point at the header's
  // first byte.
  const std::uint64_t offset = w.local_.size();

  auto& l = w.local_;
  put32(l, kLocalSignature);
  put16(l, kVersion20);
  // Declares the name to be UTF-8; its bytes are written as given.
  put16(l, kUtf8Name);
  put16(l, 0);  // stored
  put16(l, w.stamp_.time);
  put16(l, w.stamp_.date);
  put32(l, crc);
  // Packed and unpacked size are the same for stored data, so the value is written twice.
  put32(l, data.size());
  put32(l, data.size());
  put16(l, name.size());
  put16(l, 0);
  put_bytes(l, name);
  l.insert(l.end(), data.begin(), data.end());

  std::uint32_t external = 0;
  if (has_mode) {
    // A Unix mode sits in the upper half: 0o100644 is 0x81A4 and gives 0x81A40000.
    external = std::uint32_t{mode} << 16;
  } else if (directory) {
    external = kDosDirectory;
  }
  auto& c = w.central_;
  put32(c, kCentralSignature);
  // Readers such as zip_entry_is_dir trust the mode bits only when the high byte names a Unix
  // host, so that host is claimed only when there is a mode.
  put16(c, has_mode ? kMadeByUnix : kVersion20);
  put16(c, kVersion20);
  put16(c, kUtf8Name);
  put16(c, 0);
  put16(c, w.stamp_.time);
  put16(c, w.stamp_.date);
  put32(c, crc);
  put32(c, data.size());
  put32(c, data.size());
  put16(c, name.size());
  put16(c, 0);  // extra
  put16(c, 0);  // comment
  put16(c, 0);  // disk
  put16(c, 0);  // internal attributes
  put32(c, external);
  put32(c, offset);
  put_bytes(c, name);
  ++w.count_;
  return {};
}

std::expected<void, ZipError> add_zip_file(ZipWriter& writer, std::string_view name,
                                           std::span<const std::uint8_t> data) {
  return add_zip_entry(writer, name, data, false, false, 0);
}

// The trailing slash is what zip_entry_is_dir recognises, since no mode is stored: "a" becomes
// "a/", and "a/" stays.
std::expected<void, ZipError> add_zip_directory(ZipWriter& writer, std::string_view name) {
  std::string dir(name);
  if (!dir.ends_with('/')) dir.push_back('/');
  return add_zip_entry(writer, dir, {}, true, false, 0);
}

std::expected<void, ZipError> add_zip_file_with_mode(ZipWriter& writer, std::string_view name,
                                                     std::span<const std::uint8_t> data, std::uint16_t mode) {
  return add_zip_entry(writer, name, data, false, true, mode);
}

// The link's target is stored as the entry's data; the mode marks it as a link.
std::expected<void, ZipError> add_zip_symlink(ZipWriter& writer, std::string_view name, std::string_view target) {
  return add_zip_entry(writer, name, bytes_of(target), false, true, kSymlinkMode);
}

std::expected<std::vector<std::uint8_t>, ZipError> finish_zip(ZipWriter&& w) {
  // Checked before local_ is moved out, so a failure here leaves the writer's buffers in place.
  if (auto e = detail::archive_limit_error(w.count_, w.local_.size(), w.central_.size())) {
    return std::unexpected(std::move(*e));
  }
  std::vector<std::uint8_t> out = std::move(w.local_);
  // Read before the directory is appended, when the size is still where the directory will start.
  // The local data stay at the front, so the offsets recorded earlier remain right.
  const std::uint64_t central_offset = out.size();
  out.insert(out.end(), w.central_.begin(), w.central_.end());
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, w.count_);
  put16(out, w.count_);
  put32(out, w.central_.size());
  put32(out, central_offset);
  // With no comment, the end record fills the last 22 bytes, the first place find_end_record
  // looks.
  put16(out, 0);
  return out;
}

std::optional<DosDateTime> dos_datetime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  // The date packs years since 1980, month and day; the time packs hour, minute and two-second
  // steps, so an odd second is rounded down. 2024-03-15 gives 44 * 512 + 3 * 32 + 15 = 22639, and
  // 13:45:30 gives 28079.
  return DosDateTime{static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day),
                     static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2)};
}

std::optional<DosDateTime> dos_datetime_from_unix(std::int64_t seconds) {
  constexpr std::int64_t kFirst = 315'532'800;    // 1980-01-01 00:00:00
  constexpr std::int64_t kEnd = 4'354'819'200;    // 2108-01-01 00:00:00
  // Keeps the year within what the seven year bits hold. It also keeps the values below positive,
  // so plain division rounds down. No time zone is applied.
  if (seconds < kFirst || seconds >= kEnd) return std::nullopt;
  const std::int64_t days = seconds / 86400;
  const std::int64_t of_day = seconds % 86400;
  // Days since 1970 as a proleptic Gregorian date, counted in 400-year eras
  // that start on 0000-03-01 so that the leap day ends each year.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days, so that dividing by 365 gives the year of the era. On the
  // era's last day, 146096, the sum is 145999 and the result 399; without the last term it would
  // be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days. For 1980-01-01 doy is 306, so mp
  // is 10, day is 1 and month is 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return dos_datetime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                      static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                      static_cast<int>(of_day % 60));
}

std::optional<DosDateTime> dos_datetime_from_system_time(std::chrono::system_clock::time_point when) {
  // floor rounds towards the past, so half a second before 1970 becomes -1 and not 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  if (seconds < 0) return std::nullopt;
  return dos_datetime_from_unix(seconds);
}

}  // namespace vq::zip
