/*
 * Reads an existing PDF's structure so an update can be appended to it. Sources read bytes at an
 * offset from memory or a descriptor; AcceptableHeader checks the version line. Reader::Run
 * follows startxref to the newest cross-reference table and each Prev before it, then loads the
 * encryption, Info, catalog and page-tree objects and walks the pages. Each step needs what
 * earlier ones filled: the xref table, trailer numbers, IDs and the security handler. Results land
 * in ExistingDocument and its AppendTarget: numbers, generations, dictionary text to rewrite,
 * offsets within it, and counters for new resource names.
 */
#include "pdf_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "pdfwriter/names.h"
#include "syntax.h"

namespace reader {

size_t MemorySource::ReadAt(int64_t offset, void* out, size_t n) {
  // Offsets outside the data read nothing; near the end fewer bytes come back, e.g. size 100,
  // offset 90, n 16 copies 10.
  if (offset < 0 || static_cast<uint64_t>(offset) >= size_) return 0;
  size_t avail = size_ - static_cast<size_t>(offset);
  n = std::min(n, avail);
  std::memcpy(out, data_ + offset, n);
  return n;
}

FdSource::FdSource(int fd) : fd_(fd) {
  struct stat st {};
  // When fstat fails, size_ keeps its initial value.
  if (fstat(fd, &st) == 0) size_ = static_cast<int64_t>(st.st_size);
}

// pread neither uses nor moves the shared file offset; the loop retries EINTR and stops at end of
// file or an error, returning the bytes read so far.
size_t FdSource::ReadAt(int64_t offset, void* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd_, static_cast<char*>(out) + done, n - done,
                      static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// Bytes before the first '%' within the first 16 are skipped. Versions 1.2 to 1.4 pass in any
// letter case; 1.5 passes only with the marker after one separating byte.
bool AcceptableHeader(Source& source) {
  char head[16] = {};
  size_t n = source.ReadAt(0, head, sizeof head);
  size_t start = 0;
  while (start < n && head[start] != '%')
    ++start;
  // The eight header characters must fit in what was read, e.g. a '%' at index 10 of 16 bytes
  // leaves 6 and is refused.
  if (start + 8 > n) return false;
  const char* h = head + start;
  static const char* const kAccepted[] = {"%PDF-1.2", "%PDF-1.3", "%PDF-1.4"};
  for (const char* a : kAccepted)
    if (strncasecmp(h, a, 8) == 0) return true;
  if (strncasecmp(h, "%PDF-1.5", 8) != 0) return false;
  // Our own 1.5 files: the marker starts one byte after the eight header characters.
  size_t marker = start + 9;
  // The marker must end within the 16 bytes read.
  if (marker + pdf::names::kHeaderMarkerLength > n) return false;
  return std::memcmp(head + marker, pdf::names::kHeaderMarker, pdf::names::kHeaderMarkerLength) ==
         0;
}

namespace {

// Caps: the largest object number accepted, how many sections may be chained, page-tree depth, and
// the byte windows each kind of object may be parsed in.
constexpr int kMaxObjectNumber = 8388607;
constexpr int kMaxSections = 1000;
constexpr int kMaxTreeDepth = 64;        // page-tree levels
constexpr size_t kNodeLimit = 16u << 20; // bytes of the catalog or a page-tree node
constexpr size_t kEncryptLimit = 10240;
constexpr size_t kInfoLimit = 102400;
constexpr size_t kLeafLimit = 1u << 20;
constexpr size_t kTailLength = 1024;

struct XrefEntry {
  int64_t offset = 0;
  int generation = 0;
  bool inUse = false;
};

struct LoadedObject {
  int number = 0, generation = 0;
  int64_t offset = 0;
  Value value;
  bool stream = false;
  std::string text; // header through endobj, when asked for
};

class Reader {
public:
  // t_ is out.target itself, so every step fills the append target directly.
  Reader(Source& src, ExistingDocument& out) : src_(src), sc_(src), out_(out), t_(out.target) {}

  bool Run() {
    size_ = src_.Size();
    t_.fileLength = size_;
    if (size_ <= 0) return Fail("the file is empty", Refusal::kEmpty);
    uint8_t last = 0;
    src_.ReadAt(size_ - 1, &last, 1);
    // Records whether the file ends without a CR or LF.
    t_.needsLineEnd = last != '\r' && last != '\n';
    return FindStartXref() && ReadSections() && ReadEncryption() && ReadInfo() && ReadCatalog() &&
           ReadPageTree();
  }

private:
  using Refusal = ExistingDocument::Refusal;

  // Only the first failure's message and kind are kept, so the most specific reason survives as
  // callers unwind.
  bool Fail(const char* why, Refusal kind = Refusal::kDamaged) {
    if (out_.error.empty()) {
      out_.error = why;
      out_.refusal = kind;
    }
    return false;
  }

  // Whether an encryption dictionary that is not ours uses AES: V 5 always does, V 4 when a
  // crypt filter names an AES method.
  static bool UsesAes(const Value& d) {
    const Value* v = d.Get("V");
    if (v && v->IsInt() && v->num == 5) return true;
    const Value* cf = d.Get("CF");
    if (!cf || cf->kind != Value::kDict) return false;
    for (const Value& filter : cf->items) {
      const Value* method = filter.Get("CFM");
      if (method && method->kind == Value::kName &&
          (method->text == "AESV2" || method->text == "AESV3"))
        return true;
    }
    return false;
  }

  bool FindStartXref() {
    size_t n = static_cast<size_t>(std::min<int64_t>(size_, kTailLength));
    std::string tail(n, '\0');
    n = src_.ReadAt(size_ - static_cast<int64_t>(n), tail.data(), n);
    tail.resize(n);
    static const char kKey[] = "startxref";
    const size_t keyLen = sizeof kKey - 1;
    if (n < keyLen) return Fail("no startxref");
    // Counts down from the last position the key fits, so the last startxref in the tail wins,
    // e.g. a tail ending "startxref\n12345\n%%EOF" gives 12345.
    for (size_t i = n - keyLen + 1; i-- > 0;) {
      if (strncasecmp(tail.data() + i, kKey, keyLen) != 0) continue;
      size_t p = i + keyLen;
      while (p < n && (tail[p] < '0' || tail[p] > '9'))
        ++p;
      if (p == n) return Fail("startxref without an offset");
      int64_t v = 0;
      size_t digits = 0;
      // Twelve digits at most; the offset must lie inside the file.
      while (p < n && tail[p] >= '0' && tail[p] <= '9' && digits < 12) {
        v = v * 10 + (tail[p++] - '0');
        ++digits;
      }
      if (v <= 0 || v >= size_) return Fail("startxref points outside the file");
      t_.previousXref = v;
      return true;
    }
    return Fail("no startxref");
  }

  // A run of decimal digits at the scanner, at most maxDigits long (longer runs fail).
  bool ReadDigits(std::string& digits, size_t maxDigits) {
    digits.clear();
    sc_.SkipWhite();
    while (sc_.Peek() >= '0' && sc_.Peek() <= '9') {
      if (digits.size() == maxDigits) return false;
      digits += static_cast<char>(sc_.Get());
    }
    return !digits.empty();
  }

  // Callers pass only digit runs of bounded length, so the sum cannot overflow.
  static int64_t ToInt(std::string_view s) {
    int64_t v = 0;
    for (char c : s)
      v = v * 10 + (c - '0');
    return v;
  }

  // Sections are read newest first. Offsets already seen mark a Prev loop; Size comes from the
  // newest trailer; Root, Info, Encrypt and ID keep the first value met.
  bool ReadSections() {
    std::unordered_set<int64_t> seen;
    int64_t offset = t_.previousXref;
    int64_t sizeHighest = -1;
    bool haveRoot = false, haveInfo = false, haveEncrypt = false, haveId = false;
    for (int sections = 0;; ++sections) {
      if (sections >= kMaxSections) return Fail("too many cross-reference sections");
      if (!seen.insert(offset).second) return Fail("cross-reference sections form a loop");
      sc_.Seek(offset, size_);
      Lexer lx(sc_);
      Token head = lx.Next();
      // A number at the recorded offset begins an "n g obj" cross-reference stream instead of an
      // xref keyword.
      if (head.kind == Tok::kNumber)
        return Fail("cross-reference streams are not supported", Refusal::kXrefStreams);
      if (head.kind != Tok::kKeyword || head.text != "xref")
        return Fail("no cross-reference table at the recorded offset");
      if (!ReadSubsections()) return false;
      // The trailer keyword has been read; its dictionary follows.
      Lexer tl(sc_);
      Parser parser(tl);
      Value trailer;
      if (!parser.ParseValue(trailer, 0) || trailer.kind != Value::kDict)
        return Fail("damaged trailer");
      if (trailer.Get("XRefStm"))
        return Fail("cross-reference streams are not supported", Refusal::kXrefStreams);
      if (sizeHighest < 0) {
        const Value* size = trailer.Get("Size");
        if (!size || !size->IsInt() || size->num < 1 || size->num > kMaxObjectNumber + 1)
          return Fail("trailer without a usable Size");
        sizeHighest = size->num - 1;
      }
      // A key already taken from a newer trailer, or absent, is skipped; otherwise only an
      // indirect reference within the number cap is accepted.
      auto takeRef = [&](const char* key, bool& have, int& number) {
        const Value* v = trailer.Get(key);
        if (have || !v) return true;
        if (v->kind != Value::kRef) return false;
        if (v->num < 1 || v->num > kMaxObjectNumber) return false;
        number = static_cast<int>(v->num);
        have = true;
        return true;
      };
      if (!takeRef("Root", haveRoot, t_.rootNumber)) return Fail("the trailer's Root is unusable");
      if (!takeRef("Info", haveInfo, t_.infoNumber)) return Fail("the trailer's Info is unusable");
      if (!takeRef("Encrypt", haveEncrypt, t_.encryptNumber))
        return Fail("the encryption dictionary is not an indirect object");
      const Value* id = trailer.Get("ID");
      // When the second ID is missing or not a string, it copies the first.
      if (!haveId && id && id->kind == Value::kArray && !id->items.empty() &&
          id->items[0].kind == Value::kString) {
        haveId = true;
        auto take = [](const Value& v, IdString& s) {
          s.present = true;
          s.hex = v.hex;
          s.raw = v.raw;
          s.bytes = v.text;
        };
        take(id->items[0], out_.firstId);
        if (id->items.size() > 1 && id->items[1].kind == Value::kString)
          take(id->items[1], out_.secondId);
        else
          out_.secondId = out_.firstId;
      }
      const Value* prev = trailer.Get("Prev");
      if (!prev) break;
      if (!prev->IsInt() || prev->num <= 0 || prev->num >= size_)
        return Fail("the trailer's Prev points outside the file");
      offset = prev->num;
    }
    // The larger of Size − 1 and the highest in-use entry, e.g. Size 10 with object 12 in use
    // gives 12.
    t_.highestObject = static_cast<int>(std::max<int64_t>(sizeHighest, maxInUse_));
    if (t_.rootNumber == 0) return Fail("the trailer names no catalog");
    t_.hasId = out_.firstId.present;
    t_.firstIdHex = out_.firstId.hex;
    t_.firstIdRaw = out_.firstId.raw;
    return true;
  }

  bool ReadSubsections() {
    std::string a, b;
    for (;;) {
      sc_.SkipWhite();
      int c = sc_.Peek();
      // Any word starting with t or T ends the table, but only exactly "trailer" is accepted.
      if (c == 't' || c == 'T') {
        std::string word;
        while (IsRegular(sc_.Peek()) && word.size() < 8)
          word += static_cast<char>(sc_.Get());
        if (word != "trailer") return Fail("damaged cross-reference table");
        return true;
      }
      if (!ReadDigits(a, 10)) return Fail("damaged cross-reference subsection");
      // The count; a run longer than ten digits is a count glued to the first offset.
      sc_.SkipWhite();
      std::string count;
      while (sc_.Peek() >= '0' && sc_.Peek() <= '9' && count.size() < 24)
        count += static_cast<char>(sc_.Get());
      if (count.empty() || count.size() == 24) return Fail("damaged cross-reference subsection");
      std::string carry;
      // A count glued to the first offset splits off ten digits, e.g. "30000000017" gives count 3
      // and carries "0000000017" as the first offset.
      if (count.size() > 10) {
        carry = count.substr(count.size() - 10);
        count.resize(count.size() - 10);
        if (count.size() > 10) return Fail("damaged cross-reference subsection");
      }
      int64_t first = ToInt(a), n = ToInt(count);
      // Every entry needs bytes, so a count above one per 18 remaining bytes, plus one, cannot be
      // real, e.g. 1000 bytes left allows 56.
      int64_t room = (size_ - sc_.pos()) / 18 + 1;
      if (n > room || first + n - 1 > kMaxObjectNumber)
        return Fail("cross-reference subsection runs past the end of the data");
      for (int64_t k = 0; k < n; ++k) {
        std::string off;
        if (!carry.empty()) {
          off.swap(carry);
        } else if (!ReadDigits(off, 10)) {
          return Fail("damaged cross-reference entry");
        }
        if (!ReadDigits(b, 5)) return Fail("damaged cross-reference entry");
        sc_.SkipWhite();
        int type = sc_.Get();
        if (type != 'n' && type != 'f') return Fail("damaged cross-reference entry");
        int number = static_cast<int>(first + k);
        // Object 0 heads the free list and is never stored.
        if (number == 0) continue;
        XrefEntry e;
        e.offset = ToInt(off);
        e.generation = static_cast<int>(ToInt(b));
        e.inUse = type == 'n';
        // The newest section lists an object first and wins.
        if (xref_.emplace(number, e).second && e.inUse) maxInUse_ = std::max(maxInUse_, number);
      }
    }
  }

  // Parses one object in a window of limit bytes from its recorded offset and checks that its
  // header repeats the expected number and generation. With keepText, the bytes from the header
  // through endobj are saved for rewriting, and a stream is refused.
  bool Load(int number, size_t limit, LoadedObject& o, bool keepText) {
    auto it = xref_.find(number);
    if (it == xref_.end() || !it->second.inUse) return Fail("a needed object is missing");
    const XrefEntry& e = it->second;
    if (e.offset <= 0 || e.offset >= size_) return Fail("an object's offset is outside the file");
    sc_.Seek(e.offset, e.offset + static_cast<int64_t>(limit));
    Lexer lx(sc_);
    Token n = lx.Next(), g = lx.Next(), obj = lx.Next();
    if (n.kind != Tok::kNumber || !n.integer || n.ivalue != number || g.kind != Tok::kNumber ||
        !g.integer || g.ivalue != e.generation || obj.kind != Tok::kKeyword || obj.text != "obj")
      return Fail("an object is not where the cross-reference table says");
    Parser parser(lx);
    o.value = Value();
    if (!parser.ParseValue(o.value, 0)) return Fail("damaged or oversized object");
    Token end = lx.Next();
    if (end.kind != Tok::kKeyword || (end.text != "endobj" && end.text != "stream"))
      return Fail("an object does not end with endobj");
    o.number = number;
    o.generation = e.generation;
    o.offset = e.offset;
    o.stream = end.text == "stream";
    if (keepText) {
      if (o.stream) return Fail("a stream where a dictionary is expected");
      // The length runs from the object's first byte to the end of the closing keyword.
      size_t len = static_cast<size_t>(end.end - e.offset);
      o.text.assign(len, '\0');
      if (src_.ReadAt(e.offset, o.text.data(), len) != len) return Fail("read error");
    }
    return true;
  }

  // The value itself, or the object a reference names.
  bool Resolve(const Value& v, size_t limit, Value& out) {
    // Direct values are copied; a reference is loaded, with Load's failures.
    if (v.kind != Value::kRef) {
      out = v;
      return true;
    }
    LoadedObject o;
    if (v.num < 1 || v.num > kMaxObjectNumber || !Load(static_cast<int>(v.num), limit, o, false))
      return false;
    out = std::move(o.value);
    return true;
  }

  // Accepts only the standard handler with RC4: V 0 to 2, revision 2 or 3, no crypt filters. It
  // must open with the empty user password, and the file ID from ReadSections feeds the key.
  bool ReadEncryption() {
    if (t_.encryptNumber == 0) return true;
    LoadedObject o;
    if (!Load(t_.encryptNumber, kEncryptLimit, o, false)) return false;
    const Value& d = o.value;
    if (d.kind != Value::kDict) return Fail("damaged encryption dictionary");
    t_.encryptGeneration = o.generation;
    const Value* filter = d.Get("Filter");
    if (!filter || filter->kind != Value::kName || filter->text != "Standard")
      return Fail("encryption other than the standard password handler", Refusal::kEncryptedOther);
    // Picked once, so every later refusal tells AES files apart.
    Refusal notOurs = UsesAes(d) ? Refusal::kEncryptedAes : Refusal::kEncryptedOther;
    // Crypt filters mean AES or other methods; only the RC4 variants are ours.
    if (d.Get("CF") || d.Get("StmF") || d.Get("StrF"))
      return Fail("encryption other than RC4", notOurs);
    const Value* v = d.Get("V");
    const Value* r = d.Get("R");
    int64_t version = v && v->IsInt() ? v->num : 0;
    if (version < 0 || version > 2) return Fail("encryption other than RC4", notOurs);
    if (!r || !r->IsInt() || (r->num != 2 && r->num != 3))
      return Fail("unsupported security handler revision", notOurs);
    pdf::SecurityParams p;
    p.revision = static_cast<int>(r->num);
    const Value* length = d.Get("Length");
    // Forty-bit keys by default; revision 3 may give 40 to 128 bits in steps of 8, e.g. Length 128
    // gives 16 bytes.
    p.keyLength = 5;
    if (p.revision == 3 && length && length->IsInt() && length->num >= 40 && length->num <= 128 &&
        length->num % 8 == 0)
      p.keyLength = static_cast<int>(length->num / 8);
    const Value* perms = d.Get("P");
    if (!perms || !perms->IsInt()) return Fail("encryption dictionary without P");
    // Through 32 unsigned bits, so 4294967292 and −4 both become −4.
    p.permissions = static_cast<int32_t>(static_cast<uint32_t>(perms->num));
    const Value* ov = d.Get("O");
    const Value* uv = d.Get("U");
    if (!ov || !uv || ov->kind != Value::kString || uv->kind != Value::kString ||
        ov->text.size() < 32 || uv->text.size() < 32)
      return Fail("encryption dictionary without usable O and U");
    std::memcpy(p.ownerValue, ov->text.data(), 32);
    std::memcpy(p.userValue, uv->text.data(), 32);
    p.fileId.assign(out_.firstId.bytes.begin(), out_.firstId.bytes.end());
    out_.security = pdf::StandardSecurity::Authenticate(p, "");
    if (!out_.security) return Fail("the file needs a password", Refusal::kPassword);
    return true;
  }

  // Copies the known text entries, decrypting each with the Info object's number and generation
  // when the file is encrypted; entries that are not strings are skipped. Trapped is kept only as
  // one of its three names.
  bool ReadInfo() {
    if (t_.infoNumber == 0) return true;
    LoadedObject o;
    if (!Load(t_.infoNumber, kInfoLimit, o, false)) return false;
    if (o.value.kind != Value::kDict) return Fail("damaged Info dictionary");
    t_.infoGeneration = o.generation;
    pdf::InfoTexts& info = out_.info;
    struct Slot {
      const char* key;
      std::string* text;
    } slots[] = {{"Title", &info.texts[0]},           {"Author", &info.texts[2]},
                 {"Subject", &info.texts[1]},         {"Keywords", &info.texts[3]},
                 {"Creator", &info.texts[4]},         {"Producer", &info.producer},
                 {"CreationDate", &info.creationDate}};
    for (const Slot& s : slots) {
      const Value* v = o.value.Get(s.key);
      if (!v || v->kind != Value::kString) continue;
      std::string bytes = v->text;
      if (out_.security)
        out_.security->CryptObjectData(o.number, o.generation,
                                       reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
      *s.text = std::move(bytes);
    }
    const Value* trapped = o.value.Get(pdf::names::kTrappedKey);
    if (trapped && trapped->kind == Value::kName &&
        (trapped->text == "True" || trapped->text == "False" || trapped->text == "Unknown"))
      info.custom.push_back({pdf::names::kTrappedKey, trapped->text});
    return true;
  }

  // The span runs from the key's first byte to the value's end, counted from the object's start
  // like LoadedObject::text, so it indexes that saved text; found stays false when the key is
  // absent.
  pdf::TextSpan EntrySpan(const LoadedObject& o, const char* key) {
    pdf::TextSpan s;
    const Value* v = o.value.Get(key);
    if (!v) return s;
    s.begin = static_cast<size_t>(o.value.KeyBegin(key) - o.offset);
    s.end = static_cast<size_t>(v->end - o.offset);
    s.found = true;
    return s;
  }

  bool ReadCatalog() {
    LoadedObject o;
    if (!Load(t_.rootNumber, kNodeLimit, o, true)) return false;
    if (o.value.kind != Value::kDict) return Fail("damaged catalog");
    const Value* pages = o.value.Get("Pages");
    if (!pages || pages->kind != Value::kRef || pages->num < 1 || pages->num > kMaxObjectNumber)
      return Fail("the catalog has no page tree");
    t_.catalog = {o.number, o.generation, o.text};
    t_.openAction = EntrySpan(o, "OpenAction");
    t_.pageMode = EntrySpan(o, "PageMode");
    t_.viewerPreferences = EntrySpan(o, "ViewerPreferences");
    // Two bytes before the dictionary's end, where its closing >> begins, relative to the saved
    // text.
    t_.catalogDictEnd = static_cast<size_t>(o.value.end - 2 - o.offset);
    pagesNumber_ = static_cast<int>(pages->num);
    return true;
  }

  // Count and Kids come from the root; an indirect Kids array is saved as well. kidsInsert is the
  // position of the array's closing bracket.
  bool ReadPageTree() {
    LoadedObject root;
    if (!Load(pagesNumber_, kNodeLimit, root, true)) return false;
    if (root.value.kind != Value::kDict) return Fail("damaged page-tree root");
    const Value* count = root.value.Get("Count");
    const Value* kids = root.value.Get("Kids");
    if (!count || !count->IsInt() || count->num < 0 || count->num > kMaxObjectNumber)
      return Fail("the page-tree root has no usable Count");
    if (!kids) return Fail("the page-tree root has no Kids");
    t_.pages = {root.number, root.generation, root.text};
    t_.countValue = {static_cast<size_t>(count->begin - root.offset),
                     static_cast<size_t>(count->end - root.offset), true};
    t_.rootCount = static_cast<int>(count->num);
    Value kidsArray;
    if (kids->kind == Value::kArray) {
      t_.kidsInsert = static_cast<size_t>(kids->end - 1 - root.offset);
      kidsArray = *kids;
    } else if (kids->kind == Value::kRef && kids->num >= 1 && kids->num <= kMaxObjectNumber) {
      LoadedObject a;
      if (!Load(static_cast<int>(kids->num), kNodeLimit, a, true)) return false;
      if (a.value.kind != Value::kArray) return Fail("the page-tree root's Kids is not an array");
      t_.kidsArray = {a.number, a.generation, a.text};
      t_.kidsInsert = static_cast<size_t>(a.value.end - 1 - a.offset);
      kidsArray = std::move(a.value);
    } else {
      return Fail("the page-tree root's Kids is not an array");
    }
    // The objects the update rewrites must be distinct, and none of them can be a page.
    int kidsNumber = t_.kidsArray.number;
    if (pagesNumber_ == t_.rootNumber || pagesNumber_ == t_.infoNumber ||
        t_.infoNumber == t_.rootNumber ||
        (kidsNumber != 0 && (kidsNumber == t_.rootNumber || kidsNumber == pagesNumber_ ||
                             kidsNumber == t_.infoNumber)))
      return Fail("the catalog, page-tree root and Info dictionary overlap");
    // Marking these first makes a page tree that names any of them fail as a loop.
    for (int n : {pagesNumber_, t_.rootNumber, t_.infoNumber, t_.encryptNumber, kidsNumber})
      if (n != 0) visited_.insert(n);
    if (!WalkKids(kidsArray, 1)) return false;
    t_.pageCount = static_cast<int>(t_.pageObjects.size());
    return true;
  }

  // Depth first in Kids order, so pageObjects follows page order. A node with Kids is walked into;
  // one without is a page. Objects reached twice fail, and pageCount comes from this walk, not
  // from Count.
  bool WalkKids(const Value& kids, int depth) {
    if (depth > kMaxTreeDepth) return Fail("the page tree is too deep");
    for (const Value& kid : kids.items) {
      if (kid.kind != Value::kRef) continue;
      if (kid.num < 1 || kid.num > kMaxObjectNumber) return Fail("damaged page tree");
      int number = static_cast<int>(kid.num);
      if (!visited_.insert(number).second) return Fail("the page tree refers back to itself");
      LoadedObject node;
      if (!Load(number, kLeafLimit, node, false)) return false;
      if (node.value.kind != Value::kDict) return Fail("damaged page tree");
      if (const Value* sub = node.value.Get("Kids")) {
        Value array;
        if (!Resolve(*sub, kNodeLimit, array)) return false;
        if (array.kind != Value::kArray) return Fail("damaged page tree");
        if (!WalkKids(array, depth + 1)) return false;
        continue;
      }
      t_.pageObjects.push_back(number);
      t_.pageGenerations.push_back(node.generation);
      if (!ScanResources(node.value)) return false;
    }
    return true;
  }

  // Raises the resource-name counters past the numbers of our own name forms.
  bool ScanResources(const Value& page) {
    const Value* res = page.Get("Resources");
    if (!res) return true;
    Value dict;
    if (res->kind == Value::kRef) {
      if (!scannedResources_.insert(res->num).second) return true;
      if (!Resolve(*res, kLeafLimit, dict)) return false;
    } else {
      dict = *res;
    }
    if (dict.kind != Value::kDict) return true;
    struct Kind {
      const char* key;
      const char* prefix;
      int* counter;
    } kinds[] = {{"Font", "F", &out_.nextFont},
                 {"ColorSpace", "CS", &out_.nextColourSpace},
                 {"Pattern", "P", &out_.nextPattern},
                 {"XObject", "I", &out_.nextImage}};
    for (const Kind& k : kinds) {
      const Value* sub = dict.Get(k.key);
      if (!sub) continue;
      Value names;
      if (sub->kind == Value::kRef) {
        if (!scannedResources_.insert(sub->num).second) continue;
        if (!Resolve(*sub, kLeafLimit, names)) return false;
      } else {
        names = *sub;
      }
      if (names.kind != Value::kDict) continue;
      size_t plen = std::strlen(k.prefix);
      for (const std::string& name : names.keys) {
        // Nine digits at most keep the number and the counter plus one within int.
        if (name.size() <= plen || name.size() > plen + 9 || name.compare(0, plen, k.prefix) != 0)
          continue;
        bool digits = true;
        for (size_t i = plen; i < name.size(); ++i)
          digits = digits && name[i] >= '0' && name[i] <= '9';
        if (!digits) continue;
        int n = static_cast<int>(ToInt(std::string_view(name).substr(plen)));
        if (n >= *k.counter) *k.counter = n + 1;
      }
    }
    return true;
  }

  Source& src_;
  Scanner sc_;
  ExistingDocument& out_;
  pdf::AppendTarget& t_;
  int64_t size_ = 0;
  // Keyed by object number; the entry from the newest section is kept.
  std::unordered_map<int, XrefEntry> xref_;
  // The highest object number marked in use in any section.
  int maxInUse_ = 0;
  int pagesNumber_ = 0;
  // Object numbers already reached in the page tree, with the rewritten objects seeded in.
  std::unordered_set<int> visited_;
  // Object numbers of resource dictionaries already scanned.
  std::unordered_set<int64_t> scannedResources_;
};

} // namespace

// True only when every step succeeds; on false, out.error and out.refusal hold the first reason
// and out may be partly filled.
bool ReadExistingDocument(Source& source, ExistingDocument& out) {
  Reader r(source, out);
  return r.Run();
}

} // namespace reader
