// Turns a list of input files into PDF files: one for the whole list, one per image or one per
// folder, under the existing-file policy, with a typed result per row and a run log.
//
// Threads: a front end builds the driver and calls Run on its worker thread; every
// DriverFrontEnd call is made on that thread. With more than one job (the `jobs` setting),
// inputs are also prepared, and per-image and per-folder documents filled, on threads of the
// run's own (engine.h says which engine calls allow it). RequestStop may come from any thread
// (or a signal handler), also before Run has begun: Run then does nothing and reports a stop.
// A stop lets the inputs in progress finish (with several documents at once, one per job).
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion_settings.h"
#include "app/decorations.h"
#include "app/engine_calls.h"
#include "app/lookahead.h"
#include "app/page_composer.h"
#include "app/page_text.h"
#include "app/run_settings.h"
#include "app/version.h"
#include "platform/file_lock.h"
#include "platform/output_file.h"

namespace app {

// The parts of the settings the composer and the decorations read.
PageLayout LayoutFrom(const ConversionSettings& s);
DecorationSettings DecorationsFrom(const ConversionSettings& s);

// The built-in producer text used when the settings leave it empty.
inline constexpr const char* kDefaultProducer = kProducerText;

enum class RowStatus { kPending, kConverted, kFailed };

// The words of the list's status column and of the log: "-", "Succeed", "Failed".
const char* StatusText(RowStatus status);

struct ListRecord {
  ListRecord() = default;
  ListRecord(std::string inputPath) : path(std::move(inputPath)) {}

  std::string path;
  bool processed = false;
  RowStatus status = RowStatus::kPending;
  std::string reason; // why the row failed, e.g. "could not write /out/a.pdf"
  std::string output; // the PDF the row went into (or was meant for)
};

// How a run ended, as a front end reports it (the command line's exit status).
enum class RunVerdict {
  kConverted,    // every input tried was converted
  kSomeFailed,   // some inputs could not be converted; every document was written
  kOutputFailed, // a document could not be opened or written: the output is at fault
  kAborted,      // aborted: nothing of the document in progress was kept
};

// What a run did. The command line's summary and exit status come from it.
struct RunResult {
  int converted = 0, failed = 0;
  int outputFailures = 0; // documents that could not be opened or written
  // A document of the merge or per-folder mode could not be created: the log's
  // "Create Failed".
  bool createFailed = false;
  std::vector<std::string> outputsWritten; // complete PDF files, in the order written
  std::string lastOutput;                  // the name used by the last document opened
  bool stopped = false;
  // Aborted: the document in progress was dropped, nothing of it reached its name, and the
  // rows it held (with those never begun) were not converted.
  bool aborted = false;
  int tried = 0; // rows the run meant to convert
  // The first document failure, e.g. "could not write /out/a.pdf: No space left on device".
  std::string outputFailure;

  RunVerdict Verdict() const;
};

// The reason of rows whose document was dropped by an abort.
inline constexpr char kAbortedReason[] = "not converted: the run was stopped";

// How the driver talks to the window or terminal that runs it. Every call comes from the
// worker thread that runs JobDriver::Run.
class DriverFrontEnd {
public:
  virtual ~DriverFrontEnd() = default;
  // rows: the number of rows the run will try.
  virtual void RunStarted(int rows) {}
  // Per-folder runs sort the rows first: newOrder[i] is the old index of row i.
  virtual void RowsReordered(const std::vector<int>& newOrder) {}
  virtual void SelectRow(int row) {}
  // Row `row` is being converted: the n-th of m rows this run tries.
  virtual void RowStarted(int row, const std::string& path, int n, int m) {}
  // Frame `frame` (from 0) of `frames` of the row was added.
  virtual void FrameDone(int row, int frame, int frames) {}
  // The row's final status. Exactly once for every row the run tries, once its document is
  // complete (or known to have failed).
  virtual void RowFinished(int row, const ListRecord& record) {}
  virtual void ShowOutputName(const std::string& path) {}
  // "Ask always": the name to write instead of the existing file, or nothing for Cancel.
  virtual std::optional<std::string> AskSaveName(const std::string& existing) {
    return std::nullopt;
  }
  virtual void RunFinished(const RunResult& result) {}
};

// The run log: "%s: %s\r\n" lines kept in memory and appended to the day's log file.
class RunLog {
public:
  void Line(const std::string& tag, const std::string& value);
  void Time(std::time_t now);
  const std::string& text() const { return text_; }
  // Appends to FOLDER/YYYY_MM_DD.log when enabled; always empties the text.
  void Flush(bool enabled, const std::string& folder, std::time_t now);

private:
  std::string text_;
};

// "MyPDF.pdf" -> "MyPDF001.pdf", "MyPDF002.pdf", ... the first that does not exist.
std::string UniqueName(const std::string& path, const char* suffixFormat);

// The viewer bits of option 121.
int ViewerBits(const ConversionSettings& d);

// The PDF a row goes into under the run's mode: the file list's "PDF Files" column.
std::string ExpectedOutput(const RunSettings& run, const std::string& input);

// An output document being written. It is written as a file without a name in the target's
// folder and linked into place only when complete, so a failed or killed run never damages an
// existing file and leaves nothing behind.
struct OutputDocument {
  int handle = 0;
  std::string finalPath; // the name actually used (a numbered name is settled at the end)
  std::string workPath;  // what the engine writes

  enum class Naming { kReplace, kNumbered };
  Naming naming = Naming::kReplace;
  // Numbered names: the base name first (when it was free), then base + suffix(1, 2, ...).
  std::string numberedBase;
  const char* suffixFormat = "%03d";
  bool baseFirst = false;
  platform::OutputFile file;
  // Append: held from reading the existing file to replacing it.
  std::unique_ptr<platform::FileLock> lock;
  int pagesAtOpen = 0;
  // Folders made for the document, removed again when it is not written.
  std::vector<std::string> createdFolders;

  enum class Outcome { kOpen, kWritten, kEmpty, kFailed, kAborted };
  Outcome outcome = Outcome::kOpen;
  int error = 0; // errno of a failure to open or write, when one is known
  // Why an existing file cannot be appended to, e.g. "uses cross-reference streams".
  std::string refusal;
};

// "could not write PATH: CAUSE", the cause from errno when known.
std::string WriteFailure(const std::string& path, int error);
// Why the document failed: WriteFailure, or "cannot append to PATH: it REFUSAL".
std::string DocumentFailure(const OutputDocument& doc);

class JobDriver {
public:
  JobDriver(EngineCalls& engine, DriverFrontEnd& frontEnd, const RunSettings& settings);
  ~JobDriver();

  // Clock for the log and the date macros.
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  // Missing folders of an output are made when its document opens (and removed again when
  // nothing is written into them).
  bool createOutputFolders = false;

  // Runs every row (with resume, in per-image mode, only rows not yet processed). Rows keep
  // their statuses; the stop request is cleared at the end.
  RunResult Run(std::vector<ListRecord>& rows, bool resume);

  // Stop after the current input. Any thread, also before Run.
  void RequestStop() noexcept { stop_.store(true); }
  // Stop at once, keeping nothing of the document in progress: an interrupted command line.
  // Any thread or a signal handler.
  void RequestAbort() noexcept {
    abort_.store(true);
    stop_.store(true);
  }
  bool stopRequested() const { return stop_.load(); }
  bool abortRequested() const { return abort_.load(); }

  const std::string& lastOutput() const { return lastOutput_; }
  // The log lines of the last run (also appended to the log file when logging is on).
  const std::string& runLog() const { return lastLog_; }
  // Rows of the last run that did not convert.
  int failures() const { return failures_; }
  const RunSettings& settings() const { return settings_; }

  // Building blocks of the document loop, shared with the folder monitor.
  OutputDocument OpenOutput(const std::string& path, ExistingFilePolicy policy,
                            const char* suffixFormat);
  // Completes the file; false when it could not be written (the target is left as it was),
  // when no page was added (nothing is written) or when the run was aborted; doc.outcome
  // tells which. finalPath is then the name the file took.
  bool CloseOutput(OutputDocument& doc);
  // Drops the document: nothing appears under any name.
  void DiscardOutput(OutputDocument& doc);
  void ApplyDocumentSettings(int handle);
  // A new document begins: image and cell counters start again.
  void BeginDocument();
  // Adds every frame of one input; returns the last frame's result (0 for no frames).
  int AddInput(int handle, const std::string& path,
               const std::function<void(int frame, int frames)>& frameDone = {});
  void FinishPartialPage(int handle);
  // The next AddInput of path places this prepared result (null: none).
  void UsePrepared(const std::string& path, const EnginePreparedImage* prepared) {
    prepared_.Use(path, prepared);
  }
  EngineCalls& engine() { return engine_; }
  // Text recognition (setting ocr): the run's recognisers, shared with the drivers of
  // documents filled at once, and where pages recognised ahead are found. The source
  // answers false for a page it does not hold; the driver then recognises it itself.
  const std::shared_ptr<RecogniserPool>& recognisers() const { return recognisers_; }
  void ShareRecognisers(const JobDriver& other) { recognisers_ = other.recognisers_; }
  using PageTextSource = std::function<bool(const std::string& path, int frame, PageText& out)>;
  void UsePageTexts(PageTextSource source) { pageTexts_ = std::move(source); }
  // Log lines (tag, value) about the inputs added since the last call, e.g. pages that got no
  // text layer.
  std::vector<std::pair<std::string, std::string>> TakeLogNotes() {
    std::vector<std::pair<std::string, std::string>> notes;
    notes.swap(notes_);
    return notes;
  }

private:
  EngineCalls& engine_;
  PreparedCalls prepared_{engine_};
  DriverFrontEnd& front_;
  RunSettings settings_;
  TextFilters filters_;
  PageComposer composer_;
  RunLog log_;
  std::string lastLog_;
  std::string lastOutput_;
  int imageCounter_ = 0;
  int failures_ = 0;
  // The text layer (setting ocr): the run's recognisers, the last page recognised (a
  // repeated image is recognised once), and log lines for the document loop.
  void AddTextLayer(int handle, const std::string& path, int frameIndex, const PlacedImage& box);
  std::shared_ptr<RecogniserPool> recognisers_;
  PageTextSource pageTexts_;
  std::string recognisedPath_;
  int recognisedFrame_ = -1;
  PageText recognised_;
  std::vector<std::pair<std::string, std::string>> notes_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> abort_{false};
};

} // namespace app
