/*
 * Drives open handles on the in-memory file system and checks what each step does to the shared
 * file node, the cursor, the clock stamps and the byte counter kept by the fault injector. Most
 * tests plant a file through the tree helper, open one or more handles on it and act through
 * those. The helper does not charge the bytes it plants, so tests that follow the counter first
 * set it to match. The last test replays one list of steps on a host file and an in-memory one and
 * compares the answers.
 */
#include "vq/fs/mem/handle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs_test_support.hpp"
#include "mem_test_support.hpp"
#include "vq/fs/real_fs.hpp"

namespace vq::fs {
namespace {

using testing::TreeBuilder;
using testing::bytes;
using testing::error_text;

// Copies the bytes straight out of the shared node rather than through a handle, so a check moves
// no cursor and stamps no access time.
std::string contents(const SharedFile& file) { return std::string(file->value.data.begin(), file->value.data.end()); }

constexpr OpenOptions kRead{.read = true};
constexpr OpenOptions kWrite{.write = true};
constexpr OpenOptions kReadWrite{.read = true, .write = true};
constexpr OpenOptions kAppend{.append = true};

class MemHandleTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FixedClock> clock_ = testing::fixed_clock(100);
  // Members are built in the order they are declared: the file system takes the clock and the tree
  // helper takes the file system, so neither line can move above the one it uses.
  MemFs fs_{PathFlavor::posix(), clock_};
  TreeBuilder tree_{fs_};

  std::unique_ptr<MemFileHandle> open(std::string_view path, OpenOptions options) {
    auto h = fs_.open_file(path, options);
    // The streamed text is evaluated only when the check fails, so asking for the error is valid
    // there. A failed open is recorded and gives a null handle.
    EXPECT_TRUE(h) << path << ": " << h.error().message();
    return h ? std::move(*h) : nullptr;
  }
};

TEST_F(MemHandleTest, AppendingWritesGoToTheCurrentEnd) {
  const SharedFile file = tree_.file("/f", "ab");
  // Enters the two planted bytes by hand, so that the total at the end of the test adds up.
  fs_.fault()->set_used(2);
  auto appender = open("/f", kAppend);
  auto writer = open("/f", kReadWrite);
  // An appending handle starts at the end of the file, the read-write one at 0.
  EXPECT_EQ(appender->cursor(), 2u);
  EXPECT_EQ(writer->cursor(), 0u);
  // The writer grows the file to five bytes while the appender's cursor still says 2. If appending
  // trusted that cursor, the x would replace the C.
  ASSERT_TRUE(writer->seek(SeekPosition::end(0)));
  ASSERT_TRUE(writer->write_all(bytes("CDE")));
  ASSERT_TRUE(appender->write_all(bytes("x")));  // after CDE, not over it
  EXPECT_EQ(contents(file), "abCDEx");
  // The append moved the cursor from the outdated 2 to just after its own byte: 5 + 1.
  EXPECT_EQ(appender->cursor(), 6u);
  ASSERT_TRUE(appender->seek(SeekPosition::start(0)));
  ASSERT_TRUE(appender->write_all(bytes("y")));  // a seek does not stop it appending
  EXPECT_EQ(contents(file), "abCDExy");
  // Two planted bytes, then 3, 1 and 1 written.
  EXPECT_EQ(fs_.fault()->used_bytes(), 7u);
  // Appending gives no right to read, nor to cut.
  std::vector<std::uint8_t> sink;
  EXPECT_EQ(error_text(appender->read_to_end(sink).error()), "PermissionDenied: File not opened with read permissions");
  EXPECT_EQ(error_text(appender->set_len(0).error()), "PermissionDenied: File not opened with write permissions");
}

TEST_F(MemHandleTest, CursorBeyondTheEnd) {
  const SharedFile file = tree_.file("/f");
  auto h = open("/f", kReadWrite);
  clock_->set({200, 5});
  // Seeking past the end is allowed and does not grow the file; it takes the write further down to
  // do that.
  EXPECT_EQ(h->seek(SeekPosition::start(1000)), 1000u);
  std::array<std::uint8_t, 4> buf{};
  EXPECT_EQ(h->read(buf), 0u);
  EXPECT_EQ(file->value.accessed, timestamp_to_system_time({200, 5}));  // even when nothing is read
  EXPECT_EQ(file->value.modified, timestamp_to_system_time({100, 0}));
  clock_->set({300, 0});
  // Three bytes written at 1000 into an empty file: offsets 0 to 999 become zeros and the length
  // 1003. The gap is charged like data, so the counter says 1003 and not 3.
  ASSERT_EQ(h->write(bytes("xyz")), 3u);
  ASSERT_EQ(file->value.data.size(), 1003u);
  EXPECT_EQ(std::count(file->value.data.begin(), file->value.data.begin() + 1000, 0), 1000);
  EXPECT_EQ(contents(file).substr(1000), "xyz");
  EXPECT_EQ(file->value.modified, timestamp_to_system_time({300, 0}));
  EXPECT_EQ(fs_.fault()->used_bytes(), 1003u);

  // An empty write past the end still fills the gap and stamps.
  clock_->set({400, 0});
  // Takes the cursor from 1003 to 1010, leaving a gap of seven bytes. The write then reports 0
  // bytes, yet length and charge both grow by 7.
  ASSERT_TRUE(h->seek(SeekPosition::current(7)));
  EXPECT_EQ(h->write({}), 0u);
  EXPECT_EQ(file->value.data.size(), 1010u);
  EXPECT_EQ(file->value.modified, timestamp_to_system_time({400, 0}));
  // Writing stamps the access time along with the modification time.
  EXPECT_EQ(file->value.accessed, timestamp_to_system_time({400, 0}));
  EXPECT_EQ(fs_.fault()->used_bytes(), 1010u);
}

TEST_F(MemHandleTest, SeekRules) {
  tree_.file("/f", "0123456789");
  auto h = open("/f", kRead);
  struct Case {
    SeekPosition to;
    const char* outcome;  // the new cursor or the error
  };
  // The rows run in order on one handle, and a relative seek starts where the last successful seek
  // ended. So 4 - 4 gives 0, and one more step back is refused. Offsets are unsigned 64-bit: the
  // last row starts at 2^64 - 1 and goes back 2^63, which lands on 2^63 - 1 and needs a distance
  // that has no positive counterpart in a signed 64-bit number.
  const Case cases[] = {
      {SeekPosition::start(4), "4"},
      {SeekPosition::current(-4), "0"},
      {SeekPosition::current(-1), "InvalidInput: Cannot seek to negative offset"},
      {SeekPosition::end(-10), "0"},
      {SeekPosition::end(-11), "InvalidInput: Cannot seek to negative offset"},
      {SeekPosition::end(INT64_MIN), "InvalidInput: Cannot seek to negative offset"},
      {SeekPosition::end(5), "15"},
      {SeekPosition::start(UINT64_MAX - 1), "18446744073709551614"},
      {SeekPosition::current(1), "18446744073709551615"},
      {SeekPosition::current(1), "InvalidInput: Cursor overflow"},
      {SeekPosition::current(INT64_MIN), "9223372036854775807"},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = h->cursor();
    auto r = h->seek(c.to);
    EXPECT_EQ(r ? std::to_string(*r) : error_text(r.error()), c.outcome);
    if (!r) {
      EXPECT_EQ(h->cursor(), before);  // a failed seek moves nothing
    }
  }
  ASSERT_TRUE(h->seek(SeekPosition::start(3)));
  // Asking for the length leaves the cursor at 3.
  EXPECT_EQ(h->stream_len(), 10u);
  EXPECT_EQ(h->stream_position(), 3u);
}

TEST_F(MemHandleTest, SizeLimitAndCapacity) {
  const SharedFile file = tree_.file("/f", "abc");
  fs_.fault()->set_used(3);
  auto h = open("/f", kWrite);
  const std::string too_big = "OutOfMemory: In-memory file capacity limit exceeded (max 536870912 bytes, requested ";
  // The cursor may stand at the limit or beyond; the refusal comes with the write, whose end is
  // what counts: 536870912 + 1.
  ASSERT_TRUE(h->seek(SeekPosition::start(MemFileHandle::kMaxFileSize)));
  EXPECT_EQ(error_text(h->write(bytes("x")).error()), too_big + "536870913)");
  ASSERT_TRUE(h->seek(SeekPosition::start(UINT64_MAX - 1)));
  // UINT64_MAX - 1 plus two bytes does not fit in 64 bits. This has an error of its own, since a
  // wrapped sum would be 0 and pass for a small size.
  EXPECT_EQ(error_text(h->write(bytes("xy")).error()), "InvalidInput: File offset calculation overflowed");
  EXPECT_EQ(error_text(h->set_len(MemFileHandle::kMaxFileSize + 1).error()), too_big + "536870913)");
  // None of the refused calls changed the contents or the charge.
  EXPECT_EQ(contents(file), "abc");
  EXPECT_EQ(fs_.fault()->used_bytes(), 3u);

  // Up to the limit itself is allowed: such a write gets as far as the
  // capacity check, which a small capacity limit makes refuse it before any
  // memory is taken.
  fs_.set_capacity_limit(10);
  ASSERT_TRUE(h->seek(SeekPosition::start(MemFileHandle::kMaxFileSize - 1)));
  EXPECT_EQ(h->write(bytes("z")).error().kind(), IoErrorKind::StorageFull);
  EXPECT_EQ(h->set_len(MemFileHandle::kMaxFileSize).error().kind(), IoErrorKind::StorageFull);
  fs_.reset_faults();
  // Sets the counter to the three bytes still stored, so that cutting the file to nothing brings
  // it to exactly 0.
  fs_.fault()->set_used(3);
  ASSERT_TRUE(h->set_len(0));
  EXPECT_EQ(fs_.fault()->used_bytes(), 0u);

  // At a full capacity limit, overwriting is fine and growing is not.
  ASSERT_TRUE(h->set_len(4));
  fs_.set_capacity_limit(4);
  // Goes back to the start so that the four bytes fit inside the present length: the file does not
  // grow, and nothing new is charged.
  ASSERT_TRUE(h->rewind());
  EXPECT_TRUE(h->write_all(bytes("wxyz")));
  const std::string full = "StorageFull: Injected disk full: capacity limit 4 bytes exceeded (currently 4 + 1 bytes)";
  // The cursor is at 4, so this write needs one more byte, just as the set_len to 5 does. The
  // limit looks at the growth alone, hence the same "4 + 1" in both messages.
  EXPECT_EQ(error_text(h->write(bytes("!")).error()), full);
  EXPECT_EQ(error_text(h->set_len(5).error()), full);
  EXPECT_EQ(contents(file), "wxyz");
  EXPECT_EQ(h->cursor(), 4u);
  ASSERT_TRUE(h->set_len(1));
  EXPECT_EQ(contents(file), "w");
  EXPECT_EQ(h->cursor(), 4u);  // set_len leaves the cursor
  EXPECT_EQ(fs_.fault()->used_bytes(), 1u);
}

TEST_F(MemHandleTest, PermissionsAndReadOnlyFiles) {
  tree_.file("/f", "abc");
  auto reader = open("/f", kRead);
  auto writer = open("/f", kWrite);
  EXPECT_EQ(error_text(reader->write(bytes("x")).error()), "PermissionDenied: File not opened with write permissions");
  EXPECT_EQ(error_text(reader->set_len(0).error()), "PermissionDenied: File not opened with write permissions");
  std::array<std::uint8_t, 1> one{};
  EXPECT_EQ(error_text(writer->read(one).error()), "PermissionDenied: File not opened with read permissions");

  // Made read-only after the open: the open handle is refused too.
  ASSERT_TRUE(fs_.set_file_readonly("/f", true));
  // The read-only flag is looked at on each write and set_len, not only at open. That is also why
  // the same handle can write again once the flag is cleared.
  EXPECT_EQ(error_text(writer->write(bytes("x")).error()), "PermissionDenied: Cannot write to read-only file");
  EXPECT_EQ(error_text(writer->set_len(0).error()), "PermissionDenied: Cannot truncate read-only file");
  EXPECT_EQ(reader->read(one), 1u);
  ASSERT_TRUE(fs_.set_file_readonly("/f", false));
  EXPECT_TRUE(writer->write(bytes("x")));

  // No lock is recorded: both handles hold the exclusive one.
  EXPECT_TRUE(reader->try_lock());
  EXPECT_TRUE(writer->try_lock());
  EXPECT_TRUE(writer->try_lock_shared());
  EXPECT_TRUE(writer->unlock());
  EXPECT_TRUE(writer->flush());
  EXPECT_TRUE(writer->sync_all());
  EXPECT_TRUE(writer->sync_data());
}

TEST_F(MemHandleTest, FaultChecksSeeTheHandlesOwnPath) {
  tree_.file("/w/data.bin", "abc");
  ASSERT_TRUE(fs_.set_current_dir("/w"));
  // Rules match the path text an operation presents. Opening by a relative name presents
  // "data.bin" as given, while the handle afterwards presents its absolute path, so this rule
  // stops the open but not a write through the handle.
  fs_.fault()->add_rule({FaultOp::All, "data.bin", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  EXPECT_EQ(error_text(fs_.open_file("data.bin", kReadWrite).error()),
            "PermissionDenied: Injected fault: op=Open, path='data.bin', kind=PermissionDenied");
  fs_.reset_faults();
  auto h = open("data.bin", kReadWrite);
  EXPECT_EQ(h->path(), "/w/data.bin");
  fs_.fault()->add_rule({FaultOp::All, "data.bin", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  EXPECT_TRUE(h->write(bytes("x")));
  fs_.fault()->add_rule({FaultOp::Read, "/w/*", FaultTrigger::always(), IoErrorKind::NotFound});
  fs_.fault()->add_rule({FaultOp::Metadata, "/w/*", FaultTrigger::always(), IoErrorKind::Other});
  std::array<std::uint8_t, 1> one{};
  EXPECT_EQ(error_text(h->read(one).error()), "NotFound: Injected fault: op=Read, path='/w/data.bin', kind=NotFound");
  EXPECT_EQ(h->metadata().error().kind(), IoErrorKind::Other);
  EXPECT_TRUE(h->write(bytes("y")));
}

TEST_F(MemHandleTest, HandlesShareTheFileAndCountAsLinks) {
  {
    // The test's own pointer would count as one more link, because the link count follows the
    // number of owners of the node. The inner scope drops it.
    const SharedFile file = tree_.file("/f", "abc");
    tree_.put("/g", file);  // a hard link
    file->value.mode = 0600;
  }  // from here on only the names and the handles hold the file
  auto h = open("/f", kReadWrite);
  Metadata m = *h->metadata();
  EXPECT_EQ(m.nlink, 2u);  // the two names; the handle itself is left out
  EXPECT_EQ(m.len, 3u);
  EXPECT_EQ(m.permissions, (Permissions{0600, false}));
  EXPECT_TRUE(m.is_file);
  EXPECT_EQ(fs_.metadata("/f")->nlink, 3u);  // the names and the open handle
  {
    auto second = open("/g", kRead);
    // The handle counts two names and the other handle, leaving itself out; a lookup by path
    // counts both handles, so it says 4.
    EXPECT_EQ(h->metadata()->nlink, 3u);
    EXPECT_EQ(fs_.metadata("/g")->nlink, 4u);
  }
  EXPECT_EQ(fs_.metadata("/g")->nlink, 3u);

  // Removed from every directory, the file lives on in the handle, and its
  // growth still counts.
  fs_.fault()->set_used(3);
  ASSERT_TRUE(fs_.remove_file_entry("/f", true));
  ASSERT_TRUE(fs_.remove_file_entry("/g", true));
  // With both names gone the three bytes are given back, although the open handle still holds the
  // data. The counter then rises only by the two bytes added later.
  EXPECT_EQ(fs_.fault()->used_bytes(), 0u);
  ASSERT_TRUE(h->seek(SeekPosition::end(0)));
  ASSERT_TRUE(h->write_all(bytes("de")));
  EXPECT_EQ(fs_.fault()->used_bytes(), 2u);
  ASSERT_TRUE(h->rewind());
  std::string text;
  ASSERT_TRUE(h->read_to_string(text));
  EXPECT_EQ(text, "abcde");
  EXPECT_EQ(h->metadata()->nlink, 0u);
  // The handle keeps the path it was opened with, even though that name no longer exists.
  EXPECT_NE(h->debug_string().find("MemFileHandle { path: \"/f\", buffer: FileBuffer { len: 5 }, cursor: 5, options: "
                                   "OpenOptions { read: true, write: true,"),
            std::string::npos)
      << h->debug_string();
}

// The same steps on a host file and an in-memory one end in the same bytes
// and the same refusals.
class MemHandleAgainstHost : public testing::ScratchDir {};

TEST_F(MemHandleAgainstHost, StepsEndAlike) {
  const RealFs host;
  MemFs mem(PathFlavor::posix(), testing::fixed_clock(0));
  TreeBuilder(mem).file("/f", "hello");
  put(at("f"), "hello");
  struct Step {
    char what;  // 's'eek start, 'e'nd, 'c'urrent, 'w'rite, 'l'en, 'r'ead n
    std::int64_t n;
    const char* text;
  };
  // Each row builds on the state left by the ones before. The file grows to 1003 bytes, a seek to
  // -1 is refused, and the cut to 2 leaves the cursor at 1002, so AB lands past the end and makes
  // 1004. The empty write happens exactly at the end, where there is no gap to fill. The last read
  // returns all 20 bytes: "he" and 18 zeros.
  const Step steps[] = {
      {'s', 1000, ""}, {'r', 4, ""},  {'w', 0, "xyz"}, {'e', -1004, ""}, {'e', -1, ""},   {'r', 3, ""},
      {'c', -2, ""},   {'w', 0, "Q"}, {'l', 2, ""},    {'w', 0, "AB"},   {'e', -1, ""},   {'r', 8, ""},
      {'c', -1000, ""}, {'l', 20, ""}, {'e', 0, ""},    {'w', 0, ""},     {'s', 0, ""},    {'r', 100, ""},
  };
  // Turns any outcome into text so that both sides compare with one check: a position, a count,
  // the bytes read, or the error kind. The message is left out, so only the kind has to agree.
  const auto run = [](FileHandle& h, const Step& s) -> std::string {
    IoResult<std::uint64_t> at = 0;
    switch (s.what) {
      case 's': at = h.seek(SeekPosition::start(static_cast<std::uint64_t>(s.n))); break;
      case 'e': at = h.seek(SeekPosition::end(s.n)); break;
      case 'c': at = h.seek(SeekPosition::current(s.n)); break;
      case 'l': {
        auto r = h.set_len(static_cast<std::uint64_t>(s.n));
        return r ? "ok" : std::string(io_error_kind_name(r.error().kind()));
      }
      case 'w': {
        auto r = h.write(bytes(s.text));
        return r ? std::to_string(*r) : std::string(io_error_kind_name(r.error().kind()));
      }
      default: {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(s.n));
        auto r = h.read(buf);
        return r ? std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r))
                 : std::string(io_error_kind_name(r.error().kind()));
      }
    }
    return at ? std::to_string(*at) : std::string(io_error_kind_name(at.error().kind()));
  };
  auto on_host = host.open(at("f"), kReadWrite);
  auto in_mem = mem.open("/f", kReadWrite);
  ASSERT_TRUE(on_host && in_mem);
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(1, s.what) + " " + std::to_string(s.n) + " " + s.text);
    const std::string host_said = run(**on_host, s);
    const std::string mem_said = run(**in_mem, s);
    EXPECT_EQ(mem_said, host_said);
    // Compares the length after each step too, since a seek or a write returns nothing that would
    // show a wrong size.
    EXPECT_EQ(mem.metadata("/f")->len, host.metadata(at("f"))->len);
  }
}

}  // namespace
}  // namespace vq::fs
