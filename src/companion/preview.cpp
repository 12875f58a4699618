// kavel preview: the night's own pair walk, with each bulletin made in a
// scratch directory instead of over the real one.
#include <string>
#include <utility>
#include <vector>

#include "bulletins/bulletins.h"
#include "companion/commands.h"
#include "companion/common.h"
#include "companion/render.h"
#include "companion/showing.h"
#include "pc/files.h"
#include "pc/notes.h"
#include "pc/process.h"
#include "rankings/rankings.h"

namespace kavel::companion {

const char kPreviewHelp[] =
    "Usage: kavel preview [--keep] CONTROLFILE\n"
    "\n"
    "Makes every bulletin of CONTROLFILE exactly as the nightly run would\n"
    "(the same scan, the same templates, in the same order, every pair\n"
    "decided as the night decides it), but in a temporary directory: no\n"
    "real bulletin is replaced. Then shows each, as kavel show does, under a\n"
    "line naming the bulletin and its template, then the night's notes. Where\n"
    "the night would stop (a bulletin it may not write, a missing directory)\n"
    "the preview stops too and says so.\n"
    "The temporary directory (in TMPDIR) is removed however kavel ends.\n"
    "  --keep   leave it, once the preview is made, and say where it is\n"
    "\n"
    "Exit status: 0 the night would write every pair, 1 it would not (or the\n"
    "board cannot be read), 2 usage error.\n";

namespace {

// A bulletin the preview made.
struct Made {
  Text bulletin;        // the real bulletin's name
  Text templateName;    // the template it was made from
  std::string host;     // the real bulletin's host path
  std::string preview;  // where the preview is: a host path
};

// The night's pair walk with every bulletin made aside. Each bulletin is
// first created under its real name, as the night creates it, and
// abandoned at once: a refusal or a missing directory stops the walk where
// the night would stop, and nothing is written there. A template that an
// earlier pair wrote is read from the preview, as the night reads what it
// wrote. The notices are the night's own notes. The previews are host
// paths in the scratch directory, never DOS names: they do not go through
// the board's drive mapping.
class PreviewPairs final : public PairSink {
 public:
  explicit PreviewPairs(std::string directory) : directory_(std::move(directory)) {}

  void Notice(const DosFile& controlFile, int number, const PairLine& pair, PairNotice notice,
              const Utf8Evidence* evidence) noexcept override {
    if (notice == PairNotice::kNoTemplate) skipped_ = true;
    night_.Notice(controlFile, number, pair, notice, evidence);
  }

  bool TemplateExists(const PairLine& pair) noexcept override {
    return MadeAs(pair.templateName) != nullptr || night_.TemplateExists(pair);
  }

  Failure OpenTemplate(DosFile& file, const PairLine& pair) noexcept override {
    if (const Made* made = MadeAs(pair.templateName)) return FailedAt(OpenHostTextFile(file, made->preview), file);
    return night_.OpenTemplate(file, pair);
  }

  Failure CreateBulletin(DosFile& file, const PairLine& pair) noexcept override {
    DosFile probe;
    const Failure refused = night_.CreateBulletin(probe, pair);
    ForgetFile(probe);
    if (refused) return refused;
    pending_ = directory_ + kSeparator + std::to_string(made_.size() + 1) + "-" +
               BaseName(std::string(View(pair.bulletinName)));
    return FailedAt(CreateHostTextFile(file, pending_), file);
  }

  void Written(const PairLine& pair) noexcept override {
    made_.push_back(Made{pair.bulletinName, pair.templateName, HostPath(pair.bulletinName), pending_});
  }

  const std::vector<Made>& made() const { return made_; }
  // A pair was passed over for its missing template.
  bool skipped() const { return skipped_; }
  // Whether `location` (a failure's) is one of the previews: the scratch
  // directory failed, not the night.
  bool IsPreview(std::string_view location) const {
    return location.size() > directory_.size() && location.substr(0, directory_.size()) == directory_;
  }

 private:
#ifdef _WIN32
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif

  // The preview of the bulletin whose host path `name` has, if one was made.
  const Made* MadeAs(const Text& name) const {
    const std::string host = HostPath(name);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (it->host == host) return &*it;
    return nullptr;
  }

  std::string directory_;
  NightPairs night_;
  std::vector<Made> made_;
  std::string pending_;
  bool skipped_ = false;
};

// The scratch directory, removed when the preview ends however it ends
// (a failure given back to the command's top included), unless kept.
class Scratch {
 public:
  ~Scratch() { RemoveScratchDirectory(); }
  void Keep() { KeepScratchDirectory(); }
};

}  // namespace

int RunPreview(const Arguments& args) {
  const bool keep = args.Has("keep");
  if (args.operands.size() != 1)
    return UsageError("preview", args.operands.empty() ? "no control file given" : "too many arguments");
  Out out;
  LoadedBoard board;
  if (const BoardProblem problem = LoadBoard(args.operands[0], board)) return ReportBoardProblem(problem);
  char path[4096];
  const int code = MakeScratchDirectory("kavel-preview-", path, sizeof path);
  if (code != kDosOk) {
    NoteRunTimeError(code, path);
    WriteNotes();
    Error("the preview needs a directory of its own in the temporary directory (TMPDIR)");
    return kProblems;
  }
  Scratch scratch;
  const std::string directory = path;

  // The night's run from its scan on.
  static Rankings rankings;
  rankings = Rankings{};
  ScanResult scan;
  if (Failure failed = ScanUsers(PrepareACS(board.setup.listAcs), SysConfig, rankings, scan, ScanCounts::kTablesOnly))
    return ReportFailure(failed);
  TokenUser current = FirstTokenUser(scan.lastRead);
  PreviewPairs pairs(directory);
  const Failure failed = ProcessTemplates(board.setup.controlFile, rankings, current, pairs);
  if (failed && pairs.IsPreview(FailureLocation())) {
    // The scratch directory failed (a full TMPDIR, say): kavel's problem,
    // not the night's.
    NoteRunTimeError(failed.code, FailureLocation());
    WriteNotes();
    Error("the preview cannot be made in " + directory + " (set TMPDIR to a directory with room)");
    return kProblems;
  }

  // Everything is read back before anything is shown, so that the
  // directory is gone even when the reader stops reading early.
  std::vector<std::string> shown;
  for (const Made& made : pairs.made()) {
    std::string bytes;
    bool whole = true;
    ReadShown(made.preview, bytes, whole);
    shown.push_back(Format(Render(bytes), "", "", out));
  }
  if (keep) {
    scratch.Keep();
  } else {
    RemoveScratchDirectory();
  }
  for (size_t i = 0; i < pairs.made().size(); ++i) {
    const Made& made = pairs.made()[i];
    if (i > 0) out.Put("\n");
    out.Bold("== " + Glyphs(made.bulletin) + " (from " + Glyphs(made.templateName) + ")");
    out.Put("\n");
    out.Put(shown[i]);
  }
  if (pairs.made().empty() && !failed) out.Put("The control file makes no bulletin.\n");
  if (keep) out.Put("\nThe previews are in " + directory + "\n");
  // The night's notes, and where the night would end.
  if (failed) return ReportFailure(failed, ", and no later bulletin would be written");
  WriteNotes();
  return pairs.skipped() ? kProblems : kAllWell;
}

}  // namespace kavel::companion
