/*
 * Drives a conversion run over the file list. It opens output documents under the chosen
 * existing-file policy, applies the document settings, adds inputs frame by frame through the page
 * composer, and completes or discards each document. Run prepares the rows, resetting them and
 * sorting them for per-folder output, and hands them to RunDocumentLoop through ListHost, which
 * turns each input's outcome into a row status; it then keeps and flushes the log. OpenOutput
 * writes to a work file that only a successful CloseOutput places under its final name. The abort_
 * flag is read while waiting for a lock, between frames and at close.
 */
#include "job_driver.h"

#include "app/decoration_fonts.h"
#include "app/document_loop.h"
#include "app/page_text.h"
#include "app/parallel_run.h"
#include "app/text_encoding.h"
#include "app/text_macros.h"
#include "engine/engine.h"
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

void RunLog::Line(const std::string& tag, const std::string& value) {
  // Every line ends in CR LF; text_ only grows until Flush clears it.
  text_ += tag + ": " + value + "\r\n";
}

void RunLog::Time(std::time_t now) {
  std::tm t{};
  // Local time through localtime_r; month, day, minutes and seconds are zero-padded, the hour is
  // not.
  localtime_r(&now, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%02d/%02d %d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  Line("[Time]", buf);
}

// The buffered text is appended to one file per local day, named year_month_day.log, in the log
// folder; text_ is cleared in every case, so a disabled log, an empty folder or a failed write
// drops it rather than carrying it into the next run.
void RunLog::Flush(bool enabled, const std::string& folder, std::time_t now) {
  if (enabled && !text_.empty() && !folder.empty()) {
    std::error_code ec;
    // A folder that cannot be made is not reported; the ofstream then fails to open and nothing is
    // written.
    fs::create_directories(folder, ec);
    std::tm t{};
    localtime_r(&now, &t);
    char name[32];
    std::snprintf(name, sizeof name, "%d_%02d_%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::string dir = folder.back() == '/' ? folder : folder + "/";
    std::ofstream out(dir + name, std::ios::binary | std::ios::app);
    if (out) out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  }
  text_.clear();
}

PageLayout LayoutFrom(const ConversionSettings& s) {
  PageLayout l;
  l.pageSize = s.pageSize;
  l.pageW = s.page_W;
  l.pageH = s.page_H;
  l.xdpi = s.xdpi;
  l.ydpi = s.ydpi;
  l.mTop = s.mTop;
  l.mLeft = s.mLeft;
  l.mRight = s.mRight;
  l.mBottom = s.mBottom;
  l.layout = s.layout;
  l.order = s.order;
  // The settings keep these switches as ints, and only exactly 1 turns them on.
  l.repeat = s.repeat == 1;
  l.border = s.border == 1;
  l.imgFit = s.imgFit;
  return l;
}

DecorationSettings DecorationsFrom(const ConversionSettings& s) {
  DecorationSettings d;
  d.header = s.header;
  d.hpos = s.hpos;
  d.hcolor = s.hcolor;
  d.hWatermark = s.hWatermark;
  d.footer = s.footer;
  d.fpos = s.fpos;
  d.fcolor = s.fcolor;
  d.fWatermark = s.fWatermark;
  d.text = s.text;
  d.tpos = s.tpos;
  d.tcolor = s.tcolor;
  d.tsize = s.tsize;
  d.tWatermark = s.tWatermark;
  d.image = s.image;
  d.imgpos = s.imgpos;
  d.imgWidth = s.imgWidth;
  d.imgHeight = s.imgHeight;
  d.imgWatermark = s.imgWatermark;
  d.font = s.font;
  return d;
}

// Tries suffix numbers from 1 upward and returns the first name at which nothing exists: with
// "%03d", "/out/r.pdf" becomes "/out/r001.pdf", or "/out/r002.pdf" if that is taken; with
// "(NEW%03d)" it becomes "/out/r(NEW001).pdf".
std::string UniqueName(const std::string& path, const char* suffixFormat) {
  fs::path p(path);
  std::string folder = p.has_parent_path() ? p.parent_path().string() + "/" : "";
  std::string stem = p.stem().string(), ext = p.extension().string();
  for (long k = 1;; ++k) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, suffixFormat, static_cast<int>(k));
    std::string candidate = folder + stem + suffix + ext;
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

const char* StatusText(RowStatus status) {
  switch (status) {
  case RowStatus::kConverted:
    return "Succeed";
  case RowStatus::kFailed:
    return "Failed";
  default:
    return "-";
  }
}

// Predicts the name without touching the disk or numbering: per image, "/scans/a.tif" with
// outPath1 "/out/" gives "/out/a.pdf"; outPath1 and outPath2 are joined as they stand, so they end
// in '/'.
std::string ExpectedOutput(const RunSettings& run, const std::string& input) {
  switch (run.mode) {
  case OutputMode::kPerImage:
    return run.outPath1 + fs::path(input).stem().string() + ".pdf";
  case OutputMode::kPerFolder:
    return run.outPath2 + HoldingFolderName(input) + ".pdf";
  default:
    return run.outPath0;
  }
}

// Sums flag values from the view settings: document 1, zoom 0 and fullscreen 1 give 2 + 128 + 8 =
// 138; a document value other than 1 or 2 counts 1, and zoom adds 64 when non-zero and 128 when 0.
int ViewerBits(const ConversionSettings& d) {
  int bits = d.document == 1 ? 2 : d.document == 2 ? 4 : 1;
  bits += d.zoom != 0 ? 64 : 128;
  if (d.fullscreen == 1) bits += 8;
  if (d.hideTool == 1) bits += 0x1000;
  if (d.hideMenu == 1) bits += 0x2000;
  if (d.hideControl == 1) bits += 0x4000;
  if (d.resize == 1) bits += 0x8000;
  if (d.center == 1) bits += 0x10000;
  return bits;
}

namespace {

// Indexed by a setting's choice from 1 to 4; entry 0 is never read, since name() in
// ApplyDocumentSettings returns null outside that range.
const char* const kColourNames[] = {"", "lzw", "zip", "packbits", "jpeg"};
const char* const kBitonalNames[] = {"", "lzw", "zip", "g3", "g4"};

} // namespace

// The composer places frames and calls back for each page so the decorations are drawn; that
// lambda reads settings_ on every call, and filters_ is filled in the body before any page can be
// drawn.
JobDriver::JobDriver(EngineCalls& engine, DriverFrontEnd& frontEnd, const RunSettings& settings)
    : engine_(engine), front_(frontEnd), settings_(settings),
      composer_(prepared_, LayoutFrom(settings.conv), [this](int handle, int w, int h) {
        DrawPageDecorations(engine_, handle, w, h, DecorationsFrom(settings_.conv), filters_);
      }) {
  // Page text is drawn in the standard fonts' single-byte code page; header and footer
  // macros are expanded first.
  filters_.expand = [this](const std::string& t) {
    return Utf8ToWin1252(ExpandMacros(t, settings_.conv, clock));
  };
  filters_.encode = [](const std::string& t) { return Utf8ToWin1252(t); };
  // Text beyond that code page goes as UTF-8 in an installed font that shows it.
  filters_.expandUtf8 = [this](const std::string& t) {
    return ExpandMacros(t, settings_.conv, clock);
  };
  filters_.unicodeFont = InstalledFontFor;
  // The pool and the image-placed callback are set up only with OCR on, so AddTextLayer never runs
  // without recognisers_; an empty language list falls back to "eng".
  if (settings_.conv.ocr == 1) {
    const std::string& languages = settings_.conv.ocrLang;
    // As many pages at once as there are jobs, whichever threads recognise them.
    recognisers_ = std::make_shared<RecogniserPool>(languages.empty() ? "eng" : languages,
                                                    EffectiveJobs(settings_.jobs));
    composer_.OnImagePlaced(
        [this](int handle, const std::string& path, int frame, const PlacedImage& box) {
          AddTextLayer(handle, path, frame, box);
        });
  }
}

JobDriver::~JobDriver() = default;

void JobDriver::AddTextLayer(int handle, const std::string& path, int frameIndex,
                             const PlacedImage& box) {
  // The last recognised page is kept by path and frame, so a frame placed again straight after is
  // recognised only once.
  if (path != recognisedPath_ || frameIndex != recognisedFrame_) {
    recognised_ = PageText{};
    // Text supplied through pageTexts_ is used first; only without it is a recogniser borrowed
    // from the pool for the recognition.
    if (!pageTexts_ || !pageTexts_(path, frameIndex, recognised_)) {
      RecogniserPool::Lease recogniser = recognisers_->Borrow();
      recognised_ = RecognisePage(engine_, *recogniser, path, frameIndex,
                                  settings_.conv.autoRotate >= 1, settings_.conv.bSkew >= 1);
    }
    recognisedPath_ = path;
    recognisedFrame_ = frameIndex;
  }
  std::string page = path + " page " + std::to_string(frameIndex + 1);
  // A recognition failure only adds an [OCR] note; the page image stays and the document goes on.
  if (!recognised_.ok) {
    notes_.emplace_back("[OCR]", page + ": no text layer, " + recognised_.error);
    return;
  }
  // A page without words gets no note; a 0 from DrawPageText is taken as nothing drawn.
  if (!recognised_.words.empty() && DrawPageText(engine_, handle, recognised_, box) == 0)
    notes_.emplace_back("[OCR]", page + ": no text layer, the words could not be drawn");
}

// The errno text is added only when known: WriteFailure("/out/a.pdf", 0) is just "could not write
// /out/a.pdf".
std::string WriteFailure(const std::string& path, int error) {
  std::string text = "could not write " + path;
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}

std::string DocumentFailure(const OutputDocument& doc) {
  // A reader refusal wins over the errno, and its words follow "it": "cannot append to /out/a.pdf:
  // it is encrypted with AES".
  if (!doc.refusal.empty()) return "cannot append to " + doc.finalPath + ": it " + doc.refusal;
  return WriteFailure(doc.finalPath, doc.error);
}

// The first matching case wins, so an aborted run reports kAborted even with failed outputs;
// converted < tried also catches rows that were neither converted nor failed.
RunVerdict RunResult::Verdict() const {
  if (aborted) return RunVerdict::kAborted;
  if (outputFailures > 0 || createFailed) return RunVerdict::kOutputFailed;
  if (failed > 0 || converted < tried) return RunVerdict::kSomeFailed;
  return RunVerdict::kConverted;
}

namespace {

// The name UniqueName would try for one fixed k, without looking at the disk.
std::string NumberedName(const std::string& base, const char* suffixFormat, int k) {
  fs::path p(base);
  std::string folder = p.has_parent_path() ? p.parent_path().string() + "/" : "";
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, suffixFormat, k);
  return folder + p.stem().string() + suffix + p.extension().string();
}

// Creates the missing folders of path's folder; returns those it made, outermost first.
std::vector<std::string> MakeFolders(const std::string& file) {
  std::vector<std::string> made;
  std::string folder = fs::path(file).parent_path().string();
  std::vector<std::string> missing;
  std::error_code ec;
  // Walks up from the file's folder to the first one that exists; the root check ends the walk
  // where parent_path no longer changes. For /out/a/b/x.pdf with /out present, missing is
  // {/out/a/b, /out/a}.
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Created outermost first; the first mkdir that fails ends the list, so made holds only
    // folders this call created.
    if (::mkdir(it->c_str(), 0777) != 0) break;
    made.push_back(*it);
  }
  return made;
}

void RemoveFolders(std::vector<std::string>& made) {
  // Innermost first, so each parent is empty when its turn comes; rmdir leaves any folder that
  // still holds files.
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    ::rmdir(it->c_str());
  made.clear();
}

} // namespace

OutputDocument JobDriver::OpenOutput(const std::string& path, ExistingFilePolicy policy,
                                     const char* suffixFormat) {
  OutputDocument doc;
  // lastOutput_ follows the newest name of interest: the requested path here, the chosen target
  // below and the placed name after CloseOutput.
  lastOutput_ = path;
  std::string target = path;
  bool append = false;
  doc.suffixFormat = suffixFormat;
  doc.numberedBase = path;
  std::error_code ec;
  bool exists = fs::exists(path, ec);
  switch (policy) {
  case ExistingFilePolicy::kAsk:
    if (exists) {
      // The front end may give another name; when it gives none, the document is numbered rather
      // than overwriting.
      auto chosen = front_.AskSaveName(path);
      if (chosen) {
        target = *chosen;
      } else {
        doc.naming = OutputDocument::Naming::kNumbered;
        target = UniqueName(path, suffixFormat);
      }
    }
    break;
  case ExistingFilePolicy::kOverwrite:
    // Replaced only when the new file is complete.
    break;
  case ExistingFilePolicy::kCreateNew:
    // The name is taken when the file is complete; another writer may take one first.
    doc.naming = OutputDocument::Naming::kNumbered;
    // baseFirst lets CloseOutput try the plain name first while it is free; otherwise target is
    // the first numbered name free at this moment.
    doc.baseFirst = !exists;
    if (exists) target = UniqueName(path, suffixFormat);
    break;
  default:
    // Any other policy appends to an existing file and, when there is none, makes a numbered
    // document that tries the plain name first.
    if (exists) {
      append = true;
    } else {
      doc.naming = OutputDocument::Naming::kNumbered;
      doc.baseFirst = true;
    }
    break;
  }
  lastOutput_ = target;
  doc.finalPath = target;
  // Folders are made first, since the work file is written inside them.
  if (createOutputFolders) doc.createdFolders = MakeFolders(target);
  if (append) {
    // Two appenders take turns: the second reads what the first wrote.
    doc.lock = std::make_unique<platform::FileLock>();
    // The callback lets the wait for the lock on the existing file see abort_.
    if (!doc.lock->Lock(target, [this] { return abort_.load(); })) {
      doc.error = doc.lock->error();
      doc.lock.reset();
      doc.outcome = OutputDocument::Outcome::kFailed;
      return doc;
    }
  }
  // The file object writes to a separate work path; target itself is only claimed when CloseOutput
  // places the file.
  if (!doc.file.Open(target)) {
    doc.error = doc.file.error();
    doc.lock.reset();
    RemoveFolders(doc.createdFolders);
    doc.outcome = OutputDocument::Outcome::kFailed;
    return doc;
  }
  doc.workPath = doc.file.writePath();
  if (append) {
    // The update goes onto a copy; the original stays whole until it is complete.
    if (doc.file.CopyFrom(target)) {
      doc.handle = engine_.OpenAppend(doc.workPath.c_str());
      if (doc.handle <= 0) doc.refusal = engine_.AppendRefusal(doc.workPath);
    }
    // Pages already present are counted so that CloseOutput can tell whether any were added.
    if (doc.handle > 0)
      doc.pagesAtOpen =
          engine_.Query(doc.handle, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr);
  } else {
    doc.handle = engine_.Create(doc.workPath.c_str());
  }
  if (doc.handle <= 0) {
    // An error already recorded is kept; otherwise the file object's error is taken, which may be
    // 0 when only the engine failed.
    if (doc.error == 0) doc.error = doc.file.error();
    DiscardOutput(doc);
    doc.outcome = OutputDocument::Outcome::kFailed;
  }
  return doc;
}

// Closes the engine handle only when it is open and zeroes it, so a second discard does not close
// it again; the work file, lock and made folders go with it.
void JobDriver::DiscardOutput(OutputDocument& doc) {
  if (doc.handle > 0) engine_.Close(doc.handle);
  doc.handle = 0;
  doc.file.Discard();
  doc.lock.reset();
  RemoveFolders(doc.createdFolders);
}

bool JobDriver::CloseOutput(OutputDocument& doc) {
  if (doc.handle <= 0) return false;
  // Pages and the output error are read before Close, while the handle is still valid.
  int pages = engine_.Query(doc.handle, ENGINE_Q_PAGE_COUNT, nullptr, nullptr, nullptr, nullptr);
  // A lost output (a full disk) is the document's failure even when no page reached it.
  int lost = engine_.OutputError(doc.handle);
  // errno is cleared so that an errno left after Close comes from the close itself; a recorded
  // output error takes precedence over it.
  errno = 0;
  int closed = engine_.Close(doc.handle);
  int closeError = lost != 0 ? lost : errno;
  // The handle is closed on every path from here, so it is zeroed before any return.
  doc.handle = 0;
  auto fail = [&doc](OutputDocument::Outcome outcome, int error) {
    doc.outcome = outcome;
    doc.error = error;
    doc.file.Discard();
    doc.lock.reset();
    RemoveFolders(doc.createdFolders);
    return false;
  };
  // An abort discards even a complete document, with no error, before any close failure is looked
  // at.
  if (abort_) return fail(OutputDocument::Outcome::kAborted, 0);
  if (closed != 1 || lost != 0) return fail(OutputDocument::Outcome::kFailed, closeError);
  // A document without a new page is not written: an existing file stays as it was.
  if (pages <= doc.pagesAtOpen) return fail(OutputDocument::Outcome::kEmpty, 0);
  bool placed = false;
  if (doc.naming == OutputDocument::Naming::kNumbered) {
    std::string taken;
    // Names are asked for by k: with baseFirst, base "/out/r.pdf" and "%03d", k 0 is "/out/r.pdf"
    // and k 1 "/out/r001.pdf"; without it, k 0 is already "/out/r001.pdf". taken receives the name
    // that was used.
    placed = doc.file.PlaceNumbered(
        [&doc](int k) {
          if (doc.baseFirst) {
            if (k == 0) return doc.numberedBase;
            return NumberedName(doc.numberedBase, doc.suffixFormat, k);
          }
          return NumberedName(doc.numberedBase, doc.suffixFormat, k + 1);
        },
        taken);
    if (placed) doc.finalPath = taken;
  } else {
    // Overwrite, ask and append documents replace their target with the work file.
    placed = doc.file.Place(platform::Placement::kReplace);
  }
  if (!placed) return fail(OutputDocument::Outcome::kFailed, doc.file.error());
  // On success the lock is released and the made folders are forgotten rather than removed, since
  // the document now lives in them.
  doc.lock.reset();
  doc.createdFolders.clear();
  doc.outcome = OutputDocument::Outcome::kWritten;
  lastOutput_ = doc.finalPath;
  return true;
}

void JobDriver::ApplyDocumentSettings(int handle) {
  const ConversionSettings& d = settings_.conv;
  // Maps a choice from 1 to 4 to a name; any other value gives null.
  auto name = [](const char* const* table, int choice) {
    return choice >= 1 && choice <= 4 ? table[choice] : nullptr;
  };
  // Each compression is sent only when its choice is non-zero: colorTif with 3, grayTif with 2 and
  // bwTif with 1.
  if (d.colorTif != 0)
    engine_.SetOption(handle, ENGINE_OPT_COMPRESSION, 3, 0, name(kColourNames, d.colorTif),
                      nullptr);
  if (d.grayTif != 0)
    engine_.SetOption(handle, ENGINE_OPT_COMPRESSION, 2, 0, name(kColourNames, d.grayTif), nullptr);
  if (d.bwTif != 0)
    engine_.SetOption(handle, ENGINE_OPT_COMPRESSION, 1, 0, name(kBitonalNames, d.bwTif), nullptr);
  engine_.SetOption(handle, ENGINE_OPT_JPEG_QUALITY, d.quality, 0, nullptr, nullptr);
  engine_.SetOption(handle, ENGINE_OPT_SKEW, d.bSkew, 0, nullptr, nullptr);
  engine_.SetOption(handle, ENGINE_OPT_LOSSLESS, d.lossless, 0, nullptr, nullptr);
  engine_.SetOption(handle, ENGINE_OPT_AUTO_ROTATE, d.autoRotate, 0, nullptr, nullptr);
  // pageRotate is multiplied by 90: 3 sends 270.
  engine_.SetOption(handle, ENGINE_OPT_ROTATION, d.pageRotate * 90, 0, nullptr, nullptr);
  // The converted strings are held in a local array so that their c_str pointers live through
  // SetInfo.
  std::string info[5] = {EngineTextString(d.title), EngineTextString(d.subject),
                         EngineTextString(d.author), EngineTextString(d.keywords),
                         EngineTextString(d.creator)};
  engine_.SetInfo(handle, info[0].c_str(), info[1].c_str(), info[2].c_str(), info[3].c_str(),
                  info[4].c_str());
  // An empty producer setting falls back to kDefaultProducer.
  std::string producer = EngineTextString(d.producer.empty() ? kDefaultProducer : d.producer);
  engine_.SetOption(handle, ENGINE_OPT_PRODUCER, 0, 0, producer.c_str(), nullptr);
  if (d.security == 1) {
    // print, copy and modify add 1, 2 and 4, so print and modify on give 5.
    int permissions = (d.print == 1 ? 1 : 0) + (d.copy == 1 ? 2 : 0) + (d.modify == 1 ? 4 : 0);
    engine_.SetOption(handle, ENGINE_OPT_SECURITY, d.level == 1 ? 128 : 40, permissions,
                      d.owner.c_str(), d.user.c_str());
  }
  engine_.SetOption(handle, ENGINE_OPT_VIEWER, ViewerBits(d), 0, nullptr, nullptr);
}

int JobDriver::AddInput(int handle, const std::string& path,
                        const std::function<void(int, int)>& frameDone) {
  // frames comes from the engine; zero or fewer adds nothing and returns 0.
  int frames = engine_.FrameCount(handle, path);
  int result = 0;
  // abort_ is checked before each frame, so an abort stops between frames and the result is that
  // of the last frame added.
  for (int j = 0; j < frames && !abort_; ++j) {
    // imageCounter_ runs over the whole document and only BeginDocument resets it, so bookmark
    // numbering continues across the inputs of one document.
    auto title = BookmarkTitle(settings_.conv, j, frames, path, imageCounter_);
    result = composer_.AddFrame(handle, j, path, frames, title ? EngineTextString(*title) : "");
    ++imageCounter_;
    if (frameDone) frameDone(j, frames);
  }
  return frames > 0 ? result : 0;
}

void JobDriver::FinishPartialPage(int handle) {
  composer_.FinishDocument(handle);
}

void JobDriver::BeginDocument() {
  // Starts the bookmark count and the composer afresh for the next document.
  imageCounter_ = 0;
  composer_.Reset();
}

namespace {

// The file list uses "%03d" names, reports a failed merge open and a failed folder open both as
// "Create Failed" and a failed per-image completion as "Failed", and has no text of its own for a
// failed folder completion.
constexpr DocumentLoopStyle kListStyle{"%03d", kCreateFailedState, kCreateFailedState, "Failed",
                                       nullptr};

// The file list's side of the document loop: rows, their statuses and the front end.
class ListHost : public DocumentLoopHost {
public:
  ListHost(JobDriver& driver, DriverFrontEnd& front, std::vector<ListRecord>& rows,
           const std::vector<size_t>& indices, bool resume, RunResult& result)
      : driver_(driver), front_(front), rows_(rows), indices_(indices), resume_(resume),
        result_(result) {
    // Run clears processed except on a per-image resume, so only that case can lower the total.
    for (size_t row : indices_)
      if (!(resume_ && rows_[row].processed)) ++total_;
  }

  int total() const { return total_; }

  bool StopRequested() const override { return driver_.stopRequested(); }

  bool BeginInput(size_t index) override {
    ListRecord& r = Row(index);
    // The row is selected even when it is then passed over.
    front_.SelectRow(RowNumber(index));
    // Per image, a row is marked before it is converted, so a resumed run skips it whether it
    // succeeded or failed.
    if (driver_.settings().mode == OutputMode::kPerImage) {
      if (resume_ && r.processed) return false;
      r.processed = true;
    }
    // started_ counts only inputs actually begun, giving the front end its position out of total_.
    front_.RowStarted(RowNumber(index), r.path, ++started_, total_);
    return true;
  }

  std::string PerImageFolder(size_t) override { return driver_.settings().outPath1; }
  // The same driver is returned for every document.
  JobDriver& DriverForDocument() override { return driver_; }
  bool ParallelDocuments() const override { return true; }

  void DocumentOpened(const OutputDocument& doc) override {
    // The output name is shown only for a merge, which has one document for the whole run.
    if (driver_.settings().mode == OutputMode::kMerge) front_.ShowOutputName(doc.finalPath);
  }
  void DocumentWritten(const std::string& path) override { result_.outputsWritten.push_back(path); }
  void FrameDone(size_t index, int frame, int frames) override {
    front_.FrameDone(RowNumber(index), frame, frames);
  }

  void Settle(const InputOutcome& o) override {
    ListRecord& r = Row(o.index);
    r.output = o.output;
    // Converted needs both no document fault and a positive last-frame result; an input with no
    // frames has result 0 and lands in the failed branch.
    if (o.fault == DocumentFault::kNone && o.result > 0) {
      r.status = RowStatus::kConverted;
      r.reason.clear();
      ++result_.converted;
    } else if (o.fault == DocumentFault::kAborted) {
      // Not tried to the end: the row stays to be converted.
      r.status = RowStatus::kPending;
      r.reason = kAbortedReason;
    } else {
      r.status = RowStatus::kFailed;
      // A document fault explains the row with the document's failure, and the first such failure
      // becomes the run's outputFailure; otherwise the engine is asked why this input failed.
      if (o.fault != DocumentFault::kNone) {
        r.reason = o.failure;
        if (result_.outputFailure.empty()) result_.outputFailure = o.failure;
      } else {
        r.reason = driver_.engine().FailureReason(r.path, o.result);
        if (r.reason.empty()) r.reason = "could not be converted";
      }
      ++result_.failed;
    }
    front_.RowFinished(RowNumber(o.index), r);
  }

private:
  // indices maps a loop position to a row; Run builds it as 0 to n-1 over the rows as reordered.
  ListRecord& Row(size_t index) { return rows_[indices_[index]]; }
  int RowNumber(size_t index) const { return static_cast<int>(indices_[index]); }

  JobDriver& driver_;
  DriverFrontEnd& front_;
  std::vector<ListRecord>& rows_;
  const std::vector<size_t>& indices_;
  bool resume_;
  RunResult& result_;
  int total_ = 0;
  int started_ = 0;
};

} // namespace

RunResult JobDriver::Run(std::vector<ListRecord>& rows, bool resume) {
  RunResult result;
  failures_ = 0;
  lastLog_.clear();
  // A per-image resume keeps statuses and processed marks so rows already handled are skipped;
  // every other run starts each row afresh.
  if (settings_.mode != OutputMode::kPerImage || !resume) {
    for (ListRecord& r : rows) {
      r.status = RowStatus::kPending;
      r.reason.clear();
      r.processed = false;
    }
  }
  if (settings_.mode == OutputMode::kPerFolder) {
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
      order[i] = static_cast<int>(i);
    // The document loop needs paths sorted per folder; the stable sort keeps equal paths in list
    // order, and order, holding each new position's old index, goes to the front end so it can
    // move its rows the same way.
    std::stable_sort(order.begin(), order.end(), [&rows](int a, int b) {
      return rows[static_cast<size_t>(a)].path < rows[static_cast<size_t>(b)].path;
    });
    std::vector<ListRecord> sorted;
    sorted.reserve(rows.size());
    for (int i : order)
      sorted.push_back(std::move(rows[static_cast<size_t>(i)]));
    rows = std::move(sorted);
    front_.RowsReordered(order);
  }
  std::vector<size_t> indices(rows.size());
  std::vector<std::string> inputs;
  for (size_t i = 0; i < rows.size(); ++i) {
    indices[i] = i;
    inputs.push_back(rows[i].path);
  }
  ListHost host(*this, front_, rows, indices, resume, result);
  result.tried = host.total();
  front_.RunStarted(host.total());
  // A stop requested before the run skips the loop but still reports, flushes the log and resets
  // the flags.
  if (!stop_) {
    BeginDocument();
    LoopTotals totals = RunDocumentLoop(settings_, inputs, host, log_, kListStyle, clock);
    result.outputFailures = totals.documentsFailed;
    result.createFailed = totals.createFailedLogged;
  }
  result.lastOutput = lastOutput_;
  // The text is kept before Flush, which clears the log.
  lastLog_ = log_.text();
  log_.Flush(settings_.log, settings_.logpath, clock());
  failures_ = result.failed;
  // exchange reports each flag and clears it in one step, so the next run starts without it.
  result.aborted = abort_.exchange(false);
  result.stopped = stop_.exchange(false);
  front_.RunFinished(result);
  return result;
}

} // namespace app
