/*
 * Drives one conversion run over the input list, writing one merged document, one document per
 * input, or one per holding folder, and reports each input's outcome to the host. RunDocumentLoop
 * builds a Loop whose Run picks the path. With more than one job, a mode other than merge, and
 * both the host and the engine allowing it, documents are filled on threads of their own.
 * Otherwise inputs are added one at a time, with a Lookahead preparing later inputs on other
 * cores. Outcomes reach the host through Settle, state lines go to the run log, and
 * failed-document counts go into the returned totals. Opening, completing and every host call stay
 * on the loop's thread.
 */
#include "app/document_loop.h"

#include <strings.h>

#include <array>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/lookahead.h"
#include "app/output_paths.h"
#include "app/parallel_run.h"

namespace fs = std::filesystem;

namespace app {

namespace {

// Tag of the log lines that record an input's or document's state.
constexpr char kState[] = "[State]";

// A positive result counts as converted; zero or negative counts as failed.
const char* AddedState(int result) {
  return StatusText(result > 0 ? RowStatus::kConverted : RowStatus::kFailed);
}

// Holds references to the caller's objects plus the loop's own state for a single Run.
// RunDocumentLoop uses it as a temporary, so those objects outlive it.
class Loop {
public:
  Loop(const RunSettings& run, const std::vector<std::string>& inputs, DocumentLoopHost& host,
       RunLog& log, const DocumentLoopStyle& style, const std::function<std::time_t()>& clock)
      : run_(run), inputs_(inputs), host_(host), log_(log), style_(style), clock_(clock) {}

  // Whatever the mode, the lookahead is stopped, and the engine's retention is set back to one
  // before its converted inputs are dropped, so nothing held for later placement outlives the run.
  LoopTotals Run() {
    RunMode();
    // Inputs prepared beyond a stop are dropped with their temporaries.
    if (lookahead_) lookahead_->Stop();
    if (engine_) {
      engine_->KeepConvertedInputs(1);
      engine_->DropConvertedInputs();
    }
    return totals_;
  }

private:
  void RunMode() {
    // Parallel documents need more than one job and a mode other than merge, which has a single
    // document. The host must allow it, and so must the engine of the driver it hands out.
    int jobs = EffectiveJobs(run_.jobs);
    if (jobs > 1 && run_.mode != OutputMode::kMerge && host_.ParallelDocuments() &&
        host_.DriverForDocument().engine().ConcurrentDocuments()) {
      ParallelDocuments(static_cast<size_t>(jobs));
      return;
    }
    switch (run_.mode) {
    case OutputMode::kPerImage:
      PerImage();
      break;
    case OutputMode::kPerFolder:
      PerFolder();
      break;
    default:
      Merge();
      break;
    }
  }

  // An input already added to the open document; it is settled only once that document's outcome
  // is known.
  struct Pending {
    size_t index;
    int result;
  };

  // A null text logs nothing. Logging the create-failed state is recorded in the totals.
  void StateLine(const char* text) {
    if (!text) return;
    log_.Line(kState, text);
    if (std::string_view(text) == kCreateFailedState) totals_.createFailedLogged = true;
  }

  // Opens with the run's existing-file policy and the style's suffix format.
  OutputDocument Open(JobDriver& d, const std::string& name) {
    OutputDocument doc = d.OpenOutput(name, run_.policy, style_.suffixFormat);
    return doc;
  }

  // The host hears of the document first; the settings are then applied to its handle, and the
  // document is begun.
  void Prepare(JobDriver& d, const OutputDocument& doc) {
    host_.DocumentOpened(doc);
    d.ApplyDocumentSettings(doc.handle);
    d.BeginDocument();
  }

  // The lookahead is created on the first call that has more than one job and reused afterwards.
  // The prepared image and the page-text source are set for this one input and cleared after
  // AddInput, so they never serve another input.
  int Add(JobDriver& d, int handle, size_t i) {
    // Upcoming inputs are decoded and encoded on other cores meanwhile.
    const EnginePreparedImage* prepared = nullptr;
    int jobs = EffectiveJobs(run_.jobs);
    engine_ = &d.engine();
    if (jobs > 1 && !lookahead_) {
      lookahead_ = std::make_unique<Lookahead>(d.engine(), jobs, static_cast<size_t>(jobs));
      // Pages are recognised ahead too; the loop's thread only draws their words. What the
      // converter made of the inputs ahead is kept until they are placed.
      if (d.recognisers()) {
        lookahead_->Recognise(ReadingOf(d));
        // Keeps one more converted input than there are jobs, so the inputs prepared ahead survive
        // until they are placed.
        engine_->KeepConvertedInputs(static_cast<size_t>(jobs) + 1);
      }
    }
    if (lookahead_) {
      lookahead_->Start(handle, inputs_);
      prepared = lookahead_->Take(i);
      d.UsePageTexts([this, i](const std::string& path, int frame, PageText& out) {
        // Text is handed over only when the driver asks about this input's own path.
        return path == inputs_[i] && lookahead_->TakeText(i, frame, out);
      });
    }
    d.UsePrepared(inputs_[i], prepared);
    int result = d.AddInput(handle, inputs_[i], [this, i](int frame, int frames) {
      host_.FrameDone(i, frame, frames);
    });
    d.UsePrepared({}, nullptr);
    d.UsePageTexts({});
    // The driver's notes about this input go to the log right after it is added.
    for (const auto& [tag, value] : d.TakeLogNotes())
      log_.Line(tag, value);
    return result;
  }

  // Finishes and closes; the outcome says whether the file is complete, held no page (and
  // was not written), could not be written or was dropped by an abort.
  OutputDocument::Outcome Complete(JobDriver& d, OutputDocument& doc) {
    // On abort, the lookahead stops and the output is discarded without a close. Otherwise the
    // last partial page is finished before the close.
    if (d.abortRequested()) {
      if (lookahead_) lookahead_->Stop();
      d.DiscardOutput(doc);
      doc.outcome = OutputDocument::Outcome::kAborted;
      return doc.outcome;
    }
    d.FinishPartialPage(doc.handle);
    d.CloseOutput(doc);
    if (doc.outcome == OutputDocument::Outcome::kWritten)
      host_.DocumentWritten(doc.finalPath);
    else if (doc.outcome == OutputDocument::Outcome::kFailed)
      ++totals_.documentsFailed;
    return doc.outcome;
  }

  // Only failed and aborted outcomes become faults; any other outcome maps to kNone.
  static DocumentFault FaultOf(OutputDocument::Outcome o) {
    switch (o) {
    case OutputDocument::Outcome::kFailed:
      return DocumentFault::kNotWritten;
    case OutputDocument::Outcome::kAborted:
      return DocumentFault::kAborted;
    default:
      return DocumentFault::kNone;
    }
  }

  static InputOutcome Outcome(size_t index, int result, DocumentFault fault,
                              const OutputDocument& doc, bool openedHere) {
    // The failure text is filled in only for documents that were not opened or not written.
    InputOutcome o{index, result, fault, doc.finalPath, openedHere, doc.error, ""};
    if (fault == DocumentFault::kNotOpened || fault == DocumentFault::kNotWritten)
      o.failure = DocumentFailure(doc);
    return o;
  }

  // Every pending input takes the document's fault, with openedHere false.
  void SettleAll(const std::vector<Pending>& pending, const OutputDocument& doc) {
    for (const Pending& p : pending)
      host_.Settle(Outcome(p.index, p.result, FaultOf(doc.outcome), doc, false));
  }

  // Opens outPath0 once and adds the inputs to it in order. If the open fails, every input,
  // whether tried or not, is settled with the same fault. Once the output is lost, the remaining
  // inputs are settled as not written, unless a stop was requested.
  void Merge() {
    log_.Time(clock_());
    JobDriver& d = host_.DriverForDocument();
    OutputDocument doc = Open(d, run_.outPath0);
    log_.Line("[Output]", run_.outPath0);
    // A stop while waiting for the file settles every input as aborted.
    if (doc.handle <= 0 && d.abortRequested()) {
      // Stopped while waiting for the file: nothing was tried.
      for (size_t i = 0; i < inputs_.size(); ++i)
        host_.Settle(Outcome(i, 0, DocumentFault::kAborted, doc, false));
      return;
    }
    if (doc.handle <= 0) {
      StateLine(style_.mergeOpenFailed);
      ++totals_.documentsFailed;
      for (size_t i = 0; i < inputs_.size(); ++i)
        host_.Settle(Outcome(i, 0, DocumentFault::kNotOpened, doc, false));
      return;
    }
    Prepare(d, doc);
    std::vector<Pending> pending;
    size_t next = 0;
    for (; next < inputs_.size() && !host_.StopRequested(); ++next) {
      if (!host_.BeginInput(next)) continue;
      log_.Line("[Input]", inputs_[next]);
      int result = Add(d, doc.handle, next);
      log_.Line(kState, AddedState(result));
      pending.push_back({next, result});
      // Once the file is lost (a full disk), the inputs left cannot reach it either.
      if (d.engine().OutputError(doc.handle) != 0) {
        // Advancing here keeps the input just added to pending from being settled again by the
        // loop below.
        ++next;
        break;
      }
    }
    bool lost = Complete(d, doc) == OutputDocument::Outcome::kFailed;
    if (lost) StateLine(kCreateFailedState);
    SettleAll(pending, doc);
    // Inputs left after a stop request are not settled here.
    if (lost && !host_.StopRequested())
      for (; next < inputs_.size(); ++next)
        host_.Settle(Outcome(next, 0, DocumentFault::kNotWritten, doc, false));
  }

  // Each accepted input gets its own document, named after its stem in the host's folder:
  // "/in/a.png" with folder "/out/" becomes "/out/a.pdf". Its outcomes carry openedHere true.
  void PerImage() {
    for (size_t i = 0; i < inputs_.size() && !host_.StopRequested(); ++i) {
      if (!host_.BeginInput(i)) continue;
      log_.Time(clock_());
      log_.Line("[Input]", inputs_[i]);
      std::string folder = host_.PerImageFolder(i);
      std::string name = folder + fs::path(inputs_[i]).stem().string() + ".pdf";
      log_.Line("[Output]", name);
      JobDriver& d = host_.DriverForDocument();
      OutputDocument doc = Open(d, name);
      if (doc.handle <= 0 && d.abortRequested()) {
        host_.Settle(Outcome(i, 0, DocumentFault::kAborted, doc, true));
        continue;
      }
      if (doc.handle <= 0) {
        log_.Line(kState, StatusText(RowStatus::kFailed));
        ++totals_.documentsFailed;
        host_.Settle(Outcome(i, 0, DocumentFault::kNotOpened, doc, true));
        continue;
      }
      Prepare(d, doc);
      int result = Add(d, doc.handle, i);
      // A failed close logs the style's text in place of the input's state.
      if (Complete(d, doc) == OutputDocument::Outcome::kFailed)
        StateLine(style_.imageCloseFailed);
      else
        log_.Line(kState, AddedState(result));
      SettleAll({{i, result}}, doc);
    }
  }

  // Adjacent inputs whose document names match, ignoring case, share one document; a new name
  // closes the previous document and opens the next. A folder whose inputs reappear after another
  // folder's gets its name opened again. When an open fails, the folder's first input is settled
  // as openedHere, and its later inputs are settled from the saved copy in failed.
  void PerFolder() {
    JobDriver* d = nullptr;
    OutputDocument doc;
    std::vector<Pending> pending;
    std::string previous;
    OutputDocument failed; // the folder document that could not be opened
    bool first = true;
    // Does nothing while no document is open, such as after a failed open, so those inputs are not
    // settled twice.
    auto close = [&]() {
      if (doc.handle <= 0) return;
      if (Complete(*d, doc) == OutputDocument::Outcome::kFailed)
        StateLine(style_.folderCloseFailed);
      SettleAll(pending, doc);
      pending.clear();
    };
    for (size_t i = 0; i < inputs_.size() && !host_.StopRequested(); ++i) {
      if (!host_.BeginInput(i)) continue;
      std::string name = run_.outPath2 + HoldingFolderName(inputs_[i]) + ".pdf";
      bool newDocument = first || strcasecmp(name.c_str(), previous.c_str()) != 0;
      first = false;
      previous = name;
      if (newDocument) {
        close();
        log_.Time(clock_());
        d = &host_.DriverForDocument();
        doc = Open(*d, name);
        log_.Line("[Output]", name);
        if (doc.handle <= 0 && d->abortRequested()) {
          host_.Settle(Outcome(i, 0, DocumentFault::kAborted, doc, true));
          continue;
        }
        if (doc.handle <= 0) {
          StateLine(style_.folderOpenFailed);
          ++totals_.documentsFailed;
          failed.finalPath = doc.finalPath;
          failed.error = doc.error;
          failed.refusal = doc.refusal;
          host_.Settle(Outcome(i, 0, DocumentFault::kNotOpened, failed, true));
          continue;
        }
        Prepare(*d, doc);
      }
      // Reached by the later inputs of a folder whose open failed: newDocument is false and doc
      // still has no handle.
      if (doc.handle <= 0) {
        host_.Settle(Outcome(i, 0, DocumentFault::kNotOpened, failed, false));
        continue;
      }
      log_.Line("[Input]", inputs_[i]);
      int result = Add(*d, doc.handle, i);
      log_.Line(kState, AddedState(result));
      pending.push_back({i, result});
    }
    // The last document is closed after the loop, including when it stops early.
    close();
  }

  // One document of the parallel per-image or per-folder run: opened and completed on the
  // loop's thread, filled on its own.
  struct Unit {
    // Input indexes in input order; results and notes are kept in the same order.
    std::vector<size_t> indices;
    std::string name;
    std::time_t time = 0;
    OutputDocument doc;
    std::vector<int> results;
    // Recorded on the fill thread and reported by SettleUnit on the loop's thread.
    std::vector<std::array<int, 3>> frames; // index, frame, frames: progress to report
    // Log lines about each input, e.g. pages without a text layer.
    std::vector<std::vector<std::pair<std::string, std::string>>> notes;
    // Started only when the document opened; SettleUnit joins it.
    std::thread thread;
  };

  // Passes the recognisers, and whether autoRotate and bSkew are at least 1.
  static Lookahead::Reading ReadingOf(const JobDriver& d) {
    return {d.recognisers(), d.settings().conv.autoRotate >= 1, d.settings().conv.bSkew >= 1};
  }

  // Fills the unit's document with its own composer; nothing here calls the host.
  void FillUnit(JobDriver& d, Unit& u, int jobs) {
    u.notes.assign(u.indices.size(), {});
    JobDriver own(d.engine(), silentFront_, d.settings());
    own.clock = d.clock;
    // Recognisers are made once for the run, not per document.
    own.ShareRecognisers(d);
    own.ApplyDocumentSettings(u.doc.handle);
    own.BeginDocument();
    // The pages of a folder (or of a file of many pages) are recognised side by side; the
    // run's recognisers bound how many at once over all documents.
    std::unique_ptr<Lookahead> ahead;
    std::vector<std::string> inputs;
    if (own.recognisers()) {
      for (size_t i : u.indices)
        inputs.push_back(inputs_[i]);
      ahead = std::make_unique<Lookahead>(d.engine(), jobs, static_cast<size_t>(jobs));
      ahead->Recognise(ReadingOf(own));
      ahead->Start(u.doc.handle, inputs);
    }
    for (size_t k = 0; k < u.indices.size(); ++k) {
      if (d.abortRequested()) break;
      size_t i = u.indices[k];
      if (ahead) {
        own.UsePrepared(inputs_[i], ahead->Take(k));
        // The captures refer to locals of this function; the source is cleared after each input,
        // before they go out of scope.
        own.UsePageTexts([&ahead, k, &inputs](const std::string& path, int frame, PageText& out) {
          return path == inputs[k] && ahead->TakeText(k, frame, out);
        });
      }
      // Progress is only recorded here, because host calls stay on the loop's thread.
      u.results[k] = own.AddInput(u.doc.handle, inputs_[i], [&u, i](int frame, int frames) {
        u.frames.push_back({static_cast<int>(i), frame, frames});
      });
      own.UsePrepared({}, nullptr);
      own.UsePageTexts({});
      u.notes[k] = own.TakeLogNotes();
    }
    if (ahead) ahead->Stop();
    // The partial page is finished here, which leaves only the close to SettleUnit.
    own.FinishPartialPage(u.doc.handle);
  }

  // Completes the oldest unit: its log lines, progress and outcomes, in input order.
  void SettleUnit(JobDriver& d, Unit& u) {
    if (u.thread.joinable()) u.thread.join();
    bool perImage = run_.mode == OutputMode::kPerImage;
    log_.Time(u.time);
    if (perImage) log_.Line("[Input]", inputs_[u.indices[0]]);
    log_.Line("[Output]", u.name);
    if (u.doc.handle <= 0) {
      bool aborted = d.abortRequested();
      if (!aborted) {
        ++totals_.documentsFailed;
        if (perImage)
          log_.Line(kState, StatusText(RowStatus::kFailed));
        else
          StateLine(style_.folderOpenFailed);
      }
      for (size_t k = 0; k < u.indices.size(); ++k)
        host_.Settle(Outcome(u.indices[k], 0,
                             aborted ? DocumentFault::kAborted : DocumentFault::kNotOpened, u.doc,
                             k == 0));
      return;
    }
    // Progress is replayed in the order it was recorded, before the document is completed.
    for (const auto& f : u.frames)
      host_.FrameDone(static_cast<size_t>(f[0]), f[1], f[2]);
    OutputDocument::Outcome outcome = Complete(d, u.doc);
    std::vector<Pending> pending;
    for (size_t k = 0; k < u.indices.size(); ++k) {
      if (!perImage) log_.Line("[Input]", inputs_[u.indices[k]]);
      // notes has one entry per input once FillUnit has run.
      if (k < u.notes.size())
        for (const auto& [tag, value] : u.notes[k])
          log_.Line(tag, value);
      if (!perImage) log_.Line(kState, AddedState(u.results[k]));
      pending.push_back({u.indices[k], u.results[k]});
    }
    if (outcome == OutputDocument::Outcome::kFailed)
      StateLine(perImage ? style_.imageCloseFailed : style_.folderCloseFailed);
    else if (perImage)
      log_.Line(kState, AddedState(u.results[0]));
    SettleAll(pending, u.doc);
  }

  // Per image or per folder with several documents filled at once.
  void ParallelDocuments(size_t jobs) {
    JobDriver& d = host_.DriverForDocument();
    engine_ = &d.engine();
    // Each document's converted inputs stay until it has placed them.
    engine_->KeepConvertedInputs(jobs + 1);
    bool perImage = run_.mode == OutputMode::kPerImage;
    std::deque<std::unique_ptr<Unit>> open;
    std::string previous;
    auto launch = [&](std::unique_ptr<Unit> u) {
      // Units that failed to open get no thread but still queue, so they settle in order.
      if (u->doc.handle > 0)
        u->thread =
            std::thread([this, &d, p = u.get(), jobs] { FillUnit(d, *p, static_cast<int>(jobs)); });
      open.push_back(std::move(u));
    };
    std::unique_ptr<Unit> gathering; // per folder: the document taking inputs
    for (size_t i = 0; i < inputs_.size() && !host_.StopRequested(); ++i) {
      if (!host_.BeginInput(i)) continue;
      std::string folder = perImage ? host_.PerImageFolder(i) : run_.outPath2;
      std::string name = perImage ? folder + fs::path(inputs_[i]).stem().string() + ".pdf"
                                  : folder + HoldingFolderName(inputs_[i]) + ".pdf";
      if (!perImage && gathering && strcasecmp(name.c_str(), previous.c_str()) == 0) {
        gathering->indices.push_back(i);
        gathering->results.push_back(0);
        continue;
      }
      previous = name;
      if (gathering) launch(std::move(gathering));
      while (open.size() >= jobs) {
        SettleUnit(d, *open.front());
        open.pop_front();
      }
      auto u = std::make_unique<Unit>();
      u->indices = {i};
      u->results = {0};
      u->name = name;
      u->time = clock_();
      u->doc = Open(d, name);
      // The host hears of each opened document on the loop's thread. Settings are applied later by
      // the unit's own driver in FillUnit.
      if (u->doc.handle > 0) host_.DocumentOpened(u->doc);
      // Per folder, the folder's further inputs join it (those of a folder whose document
      // could not be opened are settled with it).
      if (perImage)
        launch(std::move(u));
      else
        gathering = std::move(u);
    }
    if (gathering) launch(std::move(gathering));
    // The remaining units are settled in order; each settle waits for its thread.
    for (auto& u : open)
      SettleUnit(d, *u);
    // Retention goes back to one once no document needs converted inputs held.
    engine_->KeepConvertedInputs(1);
  }

  const RunSettings& run_;
  const std::vector<std::string>& inputs_;
  DocumentLoopHost& host_;
  RunLog& log_;
  const DocumentLoopStyle& style_;
  const std::function<std::time_t()>& clock_;
  LoopTotals totals_;
  std::unique_ptr<Lookahead> lookahead_;
  EngineCalls* engine_ = nullptr; // the documents' engine, once one was used
  DriverFrontEnd silentFront_;
};

} // namespace

// Name of the input's parent folder: "/photos/trip/a.jpg" gives "trip". For "/a.jpg" the parent is
// "/", whose filename is empty.
std::string HoldingFolderName(const std::string& path) {
  std::string name = fs::path(path).parent_path().filename().string();
  return name.empty() ? "root" : name; // a file directly in "/"
}

// The Loop lives only for this call, and its references point at the caller's arguments.
LoopTotals RunDocumentLoop(const RunSettings& run, const std::vector<std::string>& inputs,
                           DocumentLoopHost& host, RunLog& log, const DocumentLoopStyle& style,
                           const std::function<std::time_t()>& clock) {
  return Loop(run, inputs, host, log, style, clock).Run();
}

} // namespace app
