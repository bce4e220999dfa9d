/*
 * Builds a PDF byte stream in one growable buffer taken from the document's Allocator and hands it
 * to the Sink on Flush or FlushBody. Each object's byte offset is recorded by number in offsets_,
 * and Ref adds baseNumber_ to turn a local number into the file's number. Stream bodies can run
 * through zlib, with the compressed bytes encrypted in place when an encryptor is set. A page
 * content stream writes its length as a separate object after the body. BeginContentStream records
 * marks so that DiscardContentStream can roll back a stream that stayed empty. After any
 * allocation or sink failure failed_ is set, the buffer is gone and every output call does
 * nothing.
 */
#include "writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "names.h"

namespace pdf {
namespace {

void* DefaultAllocate(void*, size_t n) {
  return std::malloc(n);
}
void* DefaultReallocate(void*, void* p, size_t n) {
  return std::realloc(p, n);
}
void DefaultRelease(void*, void* p) {
  std::free(p);
}
void DefaultError(void*, const char*) {}

// zlib's allocation callbacks reach the document allocator through opaque, which BeginDeflate
// points at alloc_; items*size is multiplied in size_t.
voidpf ZAlloc(voidpf opaque, uInt items, uInt size) {
  auto* a = static_cast<const Allocator*>(opaque);
  return a->allocate(a->opaque, static_cast<size_t>(items) * size);
}
void ZFree(voidpf opaque, voidpf p) {
  auto* a = static_cast<const Allocator*>(opaque);
  a->release(a->opaque, p);
}

// Level 6 is zlib's usual balance of speed and size.
constexpr int kFlateLevel = 6;

} // namespace

Allocator Allocator::Default() {
  return Allocator{DefaultAllocate, DefaultReallocate, DefaultRelease, DefaultError, nullptr};
}

Writer::Writer(Allocator alloc, std::unique_ptr<Sink> sink)
    : alloc_(alloc), sink_(std::move(sink)) {
  buffer_ = static_cast<uint8_t*>(alloc_.allocate(alloc_.opaque, kInitialBuffer));
  if (buffer_) {
    capacity_ = kInitialBuffer;
  } else {
    alloc_.error(alloc_.opaque, "output buffer");
    failed_ = true;
    error_ = ENOMEM;
  }
  // Slot 0 is a placeholder, so object n's offset lives at offsets_[n].
  offsets_.reserve(2048);
  offsets_.push_back(0);
}

Writer::~Writer() {
  if (deflating_) deflateEnd(&zs_);
  if (buffer_) alloc_.release(alloc_.opaque, buffer_);
}

// Doubles the capacity until n more bytes fit: with cursor 60000, capacity 65536 and n 10000 it
// grows to 131072. Capacity is 0 only after a failure, and the early return then prevents an
// endless doubling loop.
void Writer::Reserve(size_t n) {
  if (failed_ || cursor_ + n <= capacity_) return;
  size_t cap = capacity_;
  while (cursor_ + n > cap)
    cap *= 2;
  auto* grown = static_cast<uint8_t*>(alloc_.reallocate(alloc_.opaque, buffer_, cap));
  if (!grown) {
    alloc_.error(alloc_.opaque, "output buffer");
    alloc_.release(alloc_.opaque, buffer_);
    buffer_ = nullptr;
    capacity_ = cursor_ = 0;
    failed_ = true;
    error_ = ENOMEM;
    return;
  }
  buffer_ = grown;
  capacity_ = cap;
}

void Writer::Advance(size_t produced) {
  // Only freshly deflated output passes through here, so plain WriteBytes data is never encrypted.
  if (encryptor && produced) encryptor->EncryptBytes(buffer_ + cursor_, produced);
  cursor_ += produced;
}

void Writer::WriteBytes(const void* bytes, size_t n) {
  if (failed_ || n == 0) return;
  // Counts the uncompressed input, not the compressed output.
  if (contentOpen_) pageContentBytes_ += static_cast<int64_t>(n);
  if (!deflating_) {
    Reserve(n);
    if (failed_) return;
    std::memcpy(buffer_ + cursor_, bytes, n);
    cursor_ += n;
    return;
  }
  zs_.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  zs_.avail_in = static_cast<uInt>(n);
  while (zs_.avail_in > 0) {
    // A guess of a quarter of the remaining input plus 16 bytes of output room. With Z_NO_FLUSH
    // zlib may keep data internally, and the loop runs until all input is consumed.
    Reserve(zs_.avail_in / 4 + 16);
    if (failed_) return;
    size_t room = capacity_ - cursor_;
    zs_.next_out = buffer_ + cursor_;
    zs_.avail_out = static_cast<uInt>(room);
    deflate(&zs_, Z_NO_FLUSH);
    Advance(room - zs_.avail_out);
  }
}

uint8_t* Writer::RawSpace(size_t n) {
  if (failed_ || deflating_) return nullptr;
  Reserve(n);
  return failed_ ? nullptr : buffer_ + cursor_;
}

void Writer::CommitRaw(size_t k) {
  // A k larger than the reserved room is ignored. Raw bytes bypass deflate and encryption.
  if (failed_ || deflating_ || cursor_ + k > capacity_) return;
  if (contentOpen_) pageContentBytes_ += static_cast<int64_t>(k);
  cursor_ += k;
}

void Writer::WriteText(const char* s) {
  if (s) WriteBytes(s, std::strlen(s));
}

void Writer::WriteFormatted(const char* format, std::initializer_list<FmtArg> args) {
  char scratch[1024];
  size_t n = Format(scratch, sizeof scratch, format, args);
  WriteBytes(scratch, n);
}

void Writer::Flush() {
  if (deflating_) return;
  FlushBody(1);
}

void Writer::FlushBody(size_t threshold) {
  if (failed_ || cursor_ == 0 || cursor_ < threshold) return;
  size_t done = sink_ ? sink_->Write(buffer_, cursor_) : 0;
  // Any short write releases the buffer and fails the document. The sink's errno is reported when
  // it has one, otherwise EIO.
  if (done != cursor_) {
    // A short write means the file is lost; stop producing anything more.
    alloc_.release(alloc_.opaque, buffer_);
    buffer_ = nullptr;
    capacity_ = cursor_ = 0;
    failed_ = true;
    error_ = sink_ && sink_->error() != 0 ? sink_->error() : EIO;
    return;
  }
  // Adding the flushed bytes keeps CurrentOffset exact after the buffer is reused from position 0.
  flushedBytes_ += static_cast<int64_t>(cursor_);
  cursor_ = 0;
}

int Writer::NewObjectNumber() {
  ++count_;
  // -1 marks a number as allocated but not yet written, which is what ReturnObjectNumber checks.
  offsets_.push_back(-1);
  return count_;
}

bool Writer::ReturnObjectNumber(int n) {
  // Only the most recent number can be returned, and only if BeginObject never recorded an offset
  // for it.
  if (n <= 0 || n != count_ || offsets_[static_cast<size_t>(n)] >= 0) return false;
  --count_;
  offsets_.pop_back();
  return true;
}

int Writer::BeginObject(int n) {
  if (n == 0) n = NewObjectNumber();
  // The offset is taken before the header, so it points at the "obj" line. Numbers outside
  // 1..count_ get a header but no offset.
  if (n > 0 && n <= count_) offsets_[static_cast<size_t>(n)] = CurrentOffset();
  WriteFormatted(names::kObjectHeader, {Ref(n)});
  return n;
}

void Writer::WriteRef(int n) {
  WriteFormatted(names::kRef, {Ref(n)});
}

void Writer::BeginDeflate(int objectNumber, int generation) {
  if (deflating_) return;
  zs_ = z_stream{};
  zs_.zalloc = ZAlloc;
  zs_.zfree = ZFree;
  zs_.opaque = &alloc_;
  if (deflateInit(&zs_, kFlateLevel) != Z_OK) {
    alloc_.error(alloc_.opaque, "deflate");
    failed_ = true;
    error_ = ENOMEM;
    return;
  }
  deflating_ = true;
  // The key uses the file-wide number, matching what Ref writes for this object.
  if (encryptor) encryptor->SelectObjectKey(objectNumber + baseNumber_, generation);
}

void Writer::EndDeflate() {
  if (!deflating_) return;
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  int rc = Z_OK;
  // Finishes with a fresh 128 bytes of room per round until zlib reports the stream end.
  // Z_BUF_ERROR only means "call again"; any other error, or a failure, ends the loop, and
  // deflateEnd runs either way.
  while (!failed_ && rc != Z_STREAM_END) {
    Reserve(128);
    if (failed_) break;
    size_t room = capacity_ - cursor_;
    zs_.next_out = buffer_ + cursor_;
    zs_.avail_out = static_cast<uInt>(room);
    rc = deflate(&zs_, Z_FINISH);
    Advance(room - zs_.avail_out);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
  }
  deflateEnd(&zs_);
  deflating_ = false;
}

void Writer::BeginContentStream() {
  if (contentOpen_) return;
  contentMarkCursor_ = cursor_;
  contentMarkFlushed_ = flushedBytes_;
  contentMarkCount_ = count_;
  int n = BeginObject(0);
  contentStreams_.push_back(n);
  // The length object is numbered right after the stream's own, so an untouched stream has used
  // exactly two numbers, which DiscardContentStream checks.
  contentLength_ = NewObjectNumber();
  WriteText(names::kDictOpen);
  WriteFormatted(names::kLengthEntry, {Ref(contentLength_)});
  WriteText(names::kFlateFilter);
  WriteText(names::kDictClose);
  WriteText(names::kStreamOpen);
  // Measured after the stream keyword, so the length covers the body alone.
  contentStart_ = CurrentOffset();
  BeginDeflate(n, 0);
  contentOpen_ = true;
  contentState = ContentState::kNone;
}

bool Writer::DiscardContentStream() {
  // Rollback is possible only if nothing was deflated, nothing was flushed since the mark, only
  // the stream's two numbers were added, and the header bytes are still in the buffer.
  if (!contentOpen_ || !deflating_ || failed_ || zs_.total_in != 0 ||
      flushedBytes_ != contentMarkFlushed_ || count_ != contentMarkCount_ + 2 ||
      cursor_ < contentMarkCursor_ || contentStreams_.empty())
    return false;
  deflateEnd(&zs_);
  deflating_ = false;
  contentOpen_ = false;
  contentState = ContentState::kNone;
  cursor_ = contentMarkCursor_;
  count_ = contentMarkCount_;
  offsets_.resize(static_cast<size_t>(count_) + 1);
  contentStreams_.pop_back();
  return true;
}

void Writer::EndContentStream() {
  if (!contentOpen_) return;
  // Closes an open text object before the body ends.
  if (contentState == ContentState::kText) WriteText("ET ");
  contentState = ContentState::kNone;
  contentOpen_ = false;
  EndDeflate();
  int64_t length = CurrentOffset() - contentStart_;
  WriteText(names::kStreamClose);
  WriteText(names::kEndObj);
  // The length is known only now, so its object follows the stream.
  BeginObject(contentLength_);
  WriteFormatted(names::kContentLengthLine, {length});
  WriteText(names::kEndObj);
}

void Writer::WriteLiteralString(const char* s, size_t n) {
  // Escape into a local chunk so long strings cost few buffer calls.
  char chunk[512];
  size_t k = 0;
  WriteChar('(');
  for (size_t i = 0; i < n; ++i) {
    // Each input byte produces at most two characters, so the chunk is written out before fewer
    // than two slots remain. NUL and high bytes pass through unescaped.
    if (k + 2 > sizeof chunk) {
      WriteBytes(chunk, k);
      k = 0;
    }
    char c = s[i];
    switch (c) {
    case '\n':
      chunk[k++] = '\\';
      chunk[k++] = 'n';
      break;
    case '\r':
      chunk[k++] = '\\';
      chunk[k++] = 'r';
      break;
    case '(':
    case ')':
    case '\\':
      chunk[k++] = '\\';
      chunk[k++] = c;
      break;
    default:
      chunk[k++] = c;
    }
  }
  WriteBytes(chunk, k);
  WriteChar(')');
}

void Writer::WriteName(const char* s) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    unsigned char c = *p;
    // Bytes outside 33..126, delimiters and '#' itself become #XX: a space is written as #20.
    bool escape = c < 33 || c > 126 || std::strchr("()<>[]{}/%#", c) != nullptr;
    if (escape) {
      char e[3] = {'#', kHex[c >> 4], kHex[c & 15]};
      WriteBytes(e, 3);
    } else {
      WriteChar(static_cast<char>(c));
    }
  }
}

void Writer::WriteHex(const uint8_t* bytes, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  char chunk[512];
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (k + 2 > sizeof chunk) {
      WriteBytes(chunk, k);
      k = 0;
    }
    // Two uppercase digits per byte, with no angle brackets: 0xA5 is written as "A5".
    chunk[k++] = kHex[bytes[i] >> 4];
    chunk[k++] = kHex[bytes[i] & 15];
  }
  WriteBytes(chunk, k);
}

size_t TextStringLength(const char* s) {
  if (!s) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  // For UTF-16BE text, pairs are counted from the FE FF mark up to an aligned 00 00 pair. FE FF 00
  // 41 00 00 gives 4, with the mark included and the terminator excluded.
  if (p[0] == 0xFE && p[1] == 0xFF) {
    size_t n = 2;
    while (p[n] != 0 || p[n + 1] != 0)
      n += 2;
    return n;
  }
  return std::strlen(s);
}

} // namespace pdf
