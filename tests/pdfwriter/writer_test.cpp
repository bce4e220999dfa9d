/*
 * Exercises the PDF writer against an in-memory sink, where every byte it emits can be checked:
 * string and name escaping, buffer growth and offsets, a sticky failure after a short write,
 * deflated sections, content streams whose length is a separate object, placeholder objects and
 * raw buffer space. The file sink gets its own checks against real descriptors. MemorySink takes
 * the writer's output, and may refuse bytes past a limit. Inflate decodes the deflated parts so
 * they can be compared with what went in.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "pdfwriter/assembly.h"
#include "pdfwriter/writer.h"

namespace {

// Collects everything in memory; can be told to accept only a limited number of bytes.
class MemorySink : public pdf::Sink {
public:
  explicit MemorySink(std::string* out, size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}
  // Returns how many bytes were taken. With limit 10 and a 16-byte flush, room is 10 and take is
  // 10, and the writer sees the shortfall. The size never passes the limit because take is at most
  // room, so room cannot wrap.
  size_t Write(const void* bytes, size_t n) override {
    // Counts calls, including calls that take nothing.
    ++writes;
    size_t room = limit_ - out_->size();
    size_t take = n < room ? n : room;
    out_->append(static_cast<const char*>(bytes), take);
    return take;
  }
  int writes = 0;

private:
  std::string* out_;
  size_t limit_;
};

std::unique_ptr<pdf::Writer> MakeWriter(std::string* out, size_t limit = SIZE_MAX) {
  return std::make_unique<pdf::Writer>(pdf::Allocator::Default(),
                                       std::make_unique<MemorySink>(out, limit));
}

// Decodes in 16 KiB chunks while inflate keeps returning Z_OK. At Z_STREAM_END, or at any error,
// the loop ends with whatever was decoded so far.
std::string Inflate(const std::string& data) {
  z_stream zs{};
  inflateInit(&zs);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  return out;
}

TEST(Writer, StringForms) {
  std::string out;
  auto w = MakeWriter(&out);
  // Holds both parentheses, a backslash, a newline and a carriage return. The expected output
  // escapes each of them, and writes \n and \r as two characters.
  const char lit[] = "a(b)c\\d\ne\rf";
  w->WriteLiteralString(lit, sizeof lit - 1);
  w->WriteChar(' ');
  // No slash is written before the name. The space, #, both parentheses, / and byte 0xE9 each
  // become #XX, giving A#20B#23#28x#29#2F#E9.
  w->WriteName("A B#(x)/\xE9");
  w->WriteChar(' ');
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
  // Uppercase hex, with no angle brackets.
  w->WriteHex(bytes, sizeof bytes);
  w->WriteText(" %%EOF");
  w->Flush();
  EXPECT_EQ(out, "(a\\(b\\)c\\\\d\\ne\\rf) A#20B#23#28x#29#2F#E9 00AB7FFF %%EOF");
}

TEST(Writer, TextStringLengthStopsAtTheRightTerminator) {
  EXPECT_EQ(pdf::TextStringLength("plain"), 5u);
  // After an FE FF mark the length is counted in byte pairs up to a 00 00 pair: 2 for the mark
  // plus 2 for "A" gives 4.
  const char utf16[] = "\xFE\xFF\x00\x41\x00\x00"; // BOM, "A", terminator
  EXPECT_EQ(pdf::TextStringLength(utf16), 4u);
  EXPECT_EQ(pdf::TextStringLength(nullptr), 0u);
}

TEST(Writer, BufferDoublesUntilFlushedAndOffsetsStayTrue) {
  std::string out;
  auto w = MakeWriter(&out);
  std::string chunk(100000, 'x');
  w->WriteBytes(chunk.data(), chunk.size());
  // 100000 bytes give a capacity of 131072 and 200000 give 262144. The buffer grows by doubling,
  // and nothing is written until Flush.
  EXPECT_EQ(w->bufferCapacity(), 131072u);
  w->WriteBytes(chunk.data(), chunk.size());
  EXPECT_EQ(w->bufferCapacity(), 262144u);
  EXPECT_TRUE(out.empty()) << "nothing reaches the file before a flush";
  // CurrentOffset counts buffered bytes as well as written ones, so it reads 200000 both before
  // and after the flush.
  EXPECT_EQ(w->CurrentOffset(), 200000);
  w->Flush();
  EXPECT_EQ(out.size(), 200000u);
  EXPECT_EQ(w->CurrentOffset(), 200000);
}

TEST(Writer, ShortWriteStopsAllLaterOutput) {
  std::string out;
  // The sink accepts 10 bytes. The 16-byte text comes back short, failed() is set, and "more"
  // never reaches the sink.
  auto w = MakeWriter(&out, 10);
  w->WriteText("0123456789ABCDEF");
  w->Flush();
  EXPECT_TRUE(w->failed());
  w->WriteText("more");
  w->Flush();
  EXPECT_EQ(out, "0123456789");
}

TEST(Writer, FlushWaitsWhileDeflating) {
  std::string out;
  auto w = MakeWriter(&out);
  // Between BeginDeflate and EndDeflate, Flush holds everything back. Only after EndDeflate does
  // the output appear, as one zlib stream.
  w->BeginDeflate(1, 0);
  w->WriteText("inside");
  w->Flush();
  EXPECT_TRUE(out.empty());
  w->EndDeflate();
  w->Flush();
  EXPECT_EQ(Inflate(out), "inside");
}

TEST(Writer, ContentStreamCarriesItsLengthInASeparateObject) {
  std::string out;
  auto w = MakeWriter(&out);
  w->BeginContentStream();
  std::string ops;
  for (int i = 0; i < 5000; ++i)
    ops += "0 0 m 10 10 l S ";
  w->WriteText(ops);
  w->EndContentStream();
  w->Flush();
  // 1 0 obj is the stream, 2 0 obj its length.
  ASSERT_EQ(out.rfind("1 0 obj\r <</Length 2 0 R /Filter /FlateDecode >>  stream\r\n", 0), 0u)
      << out.substr(0, 80);
  // The data starts after "stream\r\n", which is 8 bytes, and ends before "\rendstream ". Object 2
  // must hold exactly that byte count.
  size_t dataStart = out.find("stream\r\n") + 8;
  size_t dataEnd = out.find("\rendstream ");
  ASSERT_NE(dataEnd, std::string::npos);
  EXPECT_TRUE(Inflate(out.substr(dataStart, dataEnd - dataStart)) == ops);
  std::string lengthObj = "2 0 obj\r" + std::to_string(dataEnd - dataStart) + "\rendobj ";
  EXPECT_NE(out.find(lengthObj), std::string::npos) << out.substr(dataEnd);
}

TEST(Writer, ObjectsAllocatedButNeverWrittenBecomeEmptyObjects) {
  std::string out;
  auto w = MakeWriter(&out);
  // A reserved number has no offset, so offsetOf gives -1. WriteEmptyObjects writes "1 0
  // obj\rendobj " for it, after object 2, and only then does its offset become valid.
  int forward = w->NewObjectNumber();
  int written = w->BeginObject();
  w->WriteText("null endobj ");
  EXPECT_EQ(w->offsetOf(forward), -1);
  pdf::WriteEmptyObjects(*w);
  w->Flush();
  EXPECT_GE(w->offsetOf(forward), 0);
  EXPECT_EQ(out.substr(static_cast<size_t>(w->offsetOf(forward))), "1 0 obj\rendobj ");
  EXPECT_EQ(out.substr(static_cast<size_t>(w->offsetOf(written)), 8), "2 0 obj\r");
}

} // namespace

namespace {

TEST(Writer, RawSpaceIsFilledInPlaceAndRefusedWhileDeflating) {
  std::string out;
  auto w = MakeWriter(&out);
  w->WriteText("a");
  // The request is larger than the buffer, so the buffer is grown to fit it. CommitRaw counts only
  // the 3 bytes used, so the offset is 1 + 3 = 4.
  uint8_t* space = w->RawSpace(200000); // beyond the initial buffer
  ASSERT_NE(space, nullptr);
  std::memcpy(space, "bcd", 3);
  w->CommitRaw(3);
  EXPECT_EQ(w->CurrentOffset(), 4);
  w->BeginDeflate(1, 0);
  // While a deflate section is open, RawSpace is refused with nullptr.
  EXPECT_EQ(w->RawSpace(10), nullptr);
  w->EndDeflate();
  w->Flush();
  EXPECT_EQ(out.substr(0, 4), "abcd");
}

std::string Contents(int fd) {
  std::string s(64, '\0');
  // pread reads from offset 0 without moving the descriptor's position. A failed read gives an
  // empty string.
  ssize_t n = ::pread(fd, s.data(), s.size(), 0);
  s.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return s;
}

// An output prepared without a name is written through its own descriptor, not reopened; a
// named file that already has bytes starts empty.
TEST(FileSink, WritesThroughTheDescriptorANameStandsForAndEmptiesOldFiles) {
  // The O_TMPFILE file has no name in /tmp. The /proc/self/fd path is the only way to refer to it.
  int fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto sink = pdf::FileSink::Open("/proc/self/fd/" + std::to_string(fd));
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->Write("%PDF", 4), 4u);
  EXPECT_TRUE(sink->Close());
  EXPECT_EQ(Contents(fd), "%PDF");
  // A position of 4 shows that the sink wrote through the same open file as fd. A reopened file
  // would have its own position and leave fd at 0.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4) << "the bytes went through another open file";
  ::close(fd);

  char name[] = "/tmp/pictofold-sink-XXXXXX";
  int old = ::mkstemp(name);
  ASSERT_GE(old, 0);
  // Opening must truncate, so the 16 old bytes go and only "new" is left.
  ASSERT_EQ(::write(old, "older and longer", 16), 16);
  sink = pdf::FileSink::Open(name);
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->Write("new", 3), 3u);
  EXPECT_TRUE(sink->Close());
  EXPECT_EQ(Contents(old), "new");
  ::close(old);
  ::unlink(name);
  // A path in a folder that does not exist gives nullptr.
  EXPECT_EQ(pdf::FileSink::Open("/nonexistent-folder/x.pdf"), nullptr);
}

} // namespace
