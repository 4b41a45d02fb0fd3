/*
 * Checks the texts and kinds of IoError and FsError, the attribute byte, and the read and write
 * loops that FileHandle derives from its basic calls. Errors are built from host codes, kinds or
 * messages and compared after conversion. For the loops, ScriptedHandle plays back queued results,
 * so that short counts, interruptions and failures come in a fixed order without a real file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "vq/fs/error.hpp"
#include "vq/fs/traits.hpp"

namespace vq::fs {
namespace {

TEST(IoError, TextForms) {
  // The wording comes from strerror, so the test does not depend on the C library's text; the
  // number 2 is the value of ENOENT.
  EXPECT_EQ(IoError::from_os(ENOENT).message(), std::string(std::strerror(ENOENT)) + " (os error 2)");
  EXPECT_EQ(IoError::from_os(ENOENT).kind(), IoErrorKind::NotFound);
  EXPECT_EQ(IoError::from_os(ENOENT).os_code(), ENOENT);
  EXPECT_EQ(IoError::with_message(IoErrorKind::Other, "boom").message(), "boom");
  // An error built from a message has no host code to report.
  EXPECT_FALSE(IoError::with_message(IoErrorKind::Other, "boom").os_code());

  struct Case {
    IoErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {IoErrorKind::NotFound, "entity not found"},
      {IoErrorKind::StorageFull, "no storage space"},
      {IoErrorKind::WouldBlock, "operation would block"},
      {IoErrorKind::InvalidInput, "invalid input parameter"},
      {IoErrorKind::WriteZero, "write zero"},
      {IoErrorKind::UnexpectedEof, "unexpected end of file"},
      {IoErrorKind::Other, "other error"},
  };
  for (const auto& c : cases) EXPECT_EQ(IoError::from_kind(c.kind).message(), c.text);
}

TEST(IoError, HostCodesKeepTheirKind) {
  struct Case {
    int code;
    IoErrorKind kind;
  };
  const Case cases[] = {
      {EACCES, IoErrorKind::PermissionDenied}, {EEXIST, IoErrorKind::AlreadyExists},
      {ENOTDIR, IoErrorKind::NotADirectory},   {EISDIR, IoErrorKind::IsADirectory},
      {ENOTEMPTY, IoErrorKind::DirectoryNotEmpty}, {ENOSPC, IoErrorKind::StorageFull},
      {EWOULDBLOCK, IoErrorKind::WouldBlock},  {ELOOP, IoErrorKind::FilesystemLoop},
      {EXDEV, IoErrorKind::CrossesDevices},    {ENOTTY, IoErrorKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(IoError::from_os(c.code).kind(), c.kind) << c.code;
}

TEST(FsError, TextAndConversions) {
  FsError e{FsErrorKind::NotFound, "a.txt", std::nullopt};
  // The text is the label, then the detail, then the context, joined by colons. Absent parts leave
  // no stray colon, as the bare storage full case below shows.
  EXPECT_EQ(e.message(), "not found: a.txt");
  e.context = "opening input";
  EXPECT_EQ(e.message(), "not found: a.txt: opening input");
  IoError io = e.to_io_error();
  EXPECT_EQ(io.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(io.message(), "not found: a.txt: opening input");
  EXPECT_EQ((FsError{FsErrorKind::StorageFull, {}, {}}).message(), "storage full");

  // These two kinds have no IoErrorKind counterpart in the conversion and become Other, so going
  // to an IoError and back does not preserve them.
  EXPECT_EQ((FsError{FsErrorKind::PathNotUtf8, {}, {}}).to_io_error().kind(), IoErrorKind::Other);
  EXPECT_EQ((FsError{FsErrorKind::TooManySymlinks, {}, {}}).to_io_error().kind(), IoErrorKind::Other);

  FsError back = FsError::from_io_error(IoError::from_os(EEXIST));
  EXPECT_EQ(back.kind, FsErrorKind::AlreadyExists);
  // The whole IoError text, with its os error suffix, becomes the detail, and the context stays
  // empty.
  EXPECT_EQ(back.detail, IoError::from_os(EEXIST).message());
  EXPECT_FALSE(back.context);
  // Kinds without a row of their own come back as Other.
  EXPECT_EQ(FsError::from_io_error(IoError::from_kind(IoErrorKind::WouldBlock)).kind, FsErrorKind::Other);
  EXPECT_EQ(FsError::from_io_error(IoError::from_kind(IoErrorKind::UnexpectedEof)).kind, FsErrorKind::Other);
}

TEST(DosAttributes, AttributeByte) {
  // Readonly 0x01 and archive 0x20 give 0x21; hidden 0x02, system 0x04 and directory 0x10 give
  // 0x16.
  EXPECT_EQ((DosAttributes{.readonly = true, .archive = true}.to_byte()), 0x21);
  EXPECT_EQ((DosAttributes{.hidden = true, .system = true, .directory = true}.to_byte()), 0x16);
  // Runs through all 64 combinations of the six flags, each of which must survive the round trip.
  // The two bits above them are dropped, hence 0 for 0xC0 below.
  for (unsigned b = 0; b < 0x40; ++b) {
    EXPECT_EQ(DosAttributes::from_byte(static_cast<std::uint8_t>(b)).to_byte(), b);
  }
  EXPECT_EQ(DosAttributes::from_byte(0xC0).to_byte(), 0);
  EXPECT_EQ(debug_string(DosAttributes{.readonly = true}),
            "DosAttributes { readonly: true, hidden: false, system: false, volume_label: false, directory: false, "
            "archive: false }");
  EXPECT_EQ(debug_string(kCreateOptions),
            "OpenOptions { read: false, write: true, append: false, truncate: true, create: true, create_new: false }");
}

// A handle whose reads and writes follow a script, to drive the derived
// operations into their corner cases.
class ScriptedHandle final : public FileHandle {
 public:
  // Results for successive read calls; once the queue is empty, read reports the end of the
  // stream.
  std::deque<IoResult<std::string>> reads;
  // Each number caps how many bytes one write call accepts, and an error makes that call fail.
  // With an empty queue a write accepts everything.
  std::deque<IoResult<std::size_t>> writes;
  std::string written;

  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (reads.empty()) return 0;
    auto next = std::move(reads.front());
    reads.pop_front();
    if (!next) return std::unexpected(next.error());
    std::size_t n = std::min(buffer.size(), next->size());
    std::memcpy(buffer.data(), next->data(), n);
    // What did not fit goes back to the front of the queue, so a small buffer loses no scripted
    // bytes.
    if (n < next->size()) reads.push_front(next->substr(n));
    return n;
  }
  IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    std::size_t n = bytes.size();
    if (!writes.empty()) {
      auto next = writes.front();
      writes.pop_front();
      // A scripted error returns before anything is added to written, so a retry cannot record the
      // same bytes twice.
      if (!next) return next;
      n = std::min(n, *next);
    }
    written.append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }
  IoResult<void> flush() override { return {}; }
  // Derived operations that rely on seek, such as rewind and stream_len, therefore fail with
  // Unsupported on this handle.
  IoResult<std::uint64_t> seek(SeekPosition) override { return std::unexpected(IoError::from_kind(IoErrorKind::Unsupported)); }
  std::string debug_string() const override { return "ScriptedHandle"; }
  IoResult<Metadata> metadata() const override { return Metadata{}; }
  IoResult<void> set_len(std::uint64_t) override { return {}; }
  IoResult<void> sync_all() override { return {}; }
  IoResult<void> sync_data() override { return {}; }
  IoResult<void> try_lock() override { return {}; }
  IoResult<void> try_lock_shared() override { return {}; }
  IoResult<void> unlock() override { return {}; }
};

TEST(FileHandleDerived, ReadOperations) {
  {
    ScriptedHandle h;
    // Three bytes arrive for a buffer of four; the next read returns 0, which read_exact must
    // report as an error and not as success.
    h.reads = {std::string("ab"), std::string("c")};
    std::array<std::uint8_t, 4> buf{};
    auto r = h.read_exact(buf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(r.error().message(), "failed to fill whole buffer");
  }
  {
    // Interrupted reads are retried; short reads are stitched together.
    ScriptedHandle h;
    // The first read fills two bytes, the interruption is skipped, and the next read fills the
    // remaining two.
    h.reads = {std::string("ab"), std::unexpected(IoError::from_os(EINTR)), std::string("cd")};
    std::array<std::uint8_t, 4> buf{};
    ASSERT_TRUE(h.read_exact(buf));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "abcd");
  }
  {
    ScriptedHandle h;
    // The byte FF never occurs in valid UTF-8. The two good characters before it must not reach
    // out either, so out still reads keep.
    h.reads = {std::string("ok\xFF")};
    std::string out = "keep";
    auto r = h.read_to_string(out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().message(), "stream did not contain valid UTF-8");
    EXPECT_EQ(out, "keep");
  }
  {
    ScriptedHandle h;
    // Unlike EINTR, EIO is not retried, and its host code must reach the caller unchanged.
    h.reads = {std::string("x"), std::unexpected(IoError::from_os(EIO))};
    std::vector<std::uint8_t> out;
    auto r = h.read_to_end(out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_code(), EIO);
  }
}

TEST(FileHandleDerived, WriteOperations) {
  {
    ScriptedHandle h;
    // The first write accepts just the a, and the second accepts nothing, which ends the loop with
    // WriteZero while bc is still unwritten.
    h.writes = {std::size_t{1}, std::size_t{0}};
    std::string_view data = "abc";
    auto r = h.write_all(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::WriteZero);
    EXPECT_EQ(r.error().message(), "failed to write whole buffer");
    EXPECT_EQ(h.written, "a");
  }
  {
    ScriptedHandle h;
    // The six bytes of v-BEEF must arrive once each and in order, although the script caps one
    // write at two bytes, interrupts the next and caps another at one. After that the queue is
    // empty and the rest is accepted freely.
    h.writes = {std::size_t{2}, std::unexpected(IoError::from_os(EINTR)), std::size_t{1}};
    ASSERT_TRUE(h.write_fmt("{}-{:04X}", "v", 0xBEEF));
    EXPECT_EQ(h.written, "v-BEEF");
  }
}

}  // namespace
}  // namespace vq::fs
