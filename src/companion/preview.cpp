// kavel preview: the night's own pair walk, with each bulletin made in a
// scratch directory instead of over the real one.
#include <filesystem>
#include <random>
#include <string>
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
    "  --keep   leave the temporary directory and say where it is\n"
    "\n"
    "Exit status: 0 the night would write every pair, 1 it would not (or the\n"
    "board cannot be read), 2 usage error.\n";

namespace {

namespace fs = std::filesystem;

// A bulletin the preview made.
struct Made {
  Text bulletin;      // the real bulletin's name
  Text templateName;  // the template it was made from
  std::string host;   // the real bulletin's host path
  Text preview;       // where the preview is
};

// The night's pair walk with every bulletin made aside. Each bulletin is
// first created under its real name, as the night creates it, and
// abandoned at once: a refusal or a missing directory stops the walk where
// the night would stop, and nothing is written there. A template that an
// earlier pair wrote is read from the preview, as the night reads what it
// wrote. The notices are the night's own notes.
class PreviewPairs final : public PairSink {
 public:
  explicit PreviewPairs(const fs::path& directory) : directory_(directory) {}

  void Notice(const DosFile& controlFile, int number, const PairLine& pair, PairNotice notice,
              const Utf8Evidence* evidence) override {
    if (notice == PairNotice::kNoTemplate) skipped_ = true;
    night_.Notice(controlFile, number, pair, notice, evidence);
  }

  bool TemplateExists(const PairLine& pair) override {
    return MadeAs(pair.templateName) != nullptr || night_.TemplateExists(pair);
  }

  Failure OpenTemplate(DosFile& file, const PairLine& pair) override {
    if (const Made* made = MadeAs(pair.templateName)) {
      return FailedAt(OpenTextFile(file, View(made->preview)), View(pair.templateName));
    }
    return night_.OpenTemplate(file, pair);
  }

  Failure CreateBulletin(DosFile& file, const PairLine& pair) override {
    DosFile probe;
    const Failure refused = night_.CreateBulletin(probe, pair);
    ForgetFile(probe);
    if (refused) return refused;
    const std::string name =
        (directory_ / (std::to_string(made_.size() + 1) + "-" + BaseName(std::string(View(pair.bulletinName)))))
            .string();
    if (name.size() > static_cast<size_t>(kMaxDosName)) {
      scratchTooLong_ = true;
      return FailedAt(kAccessDenied, View(pair.bulletinName));
    }
    pending_ = MakeText(name);
    return FailedAt(CreateTextFile(file, View(pending_)), View(pair.bulletinName));
  }

  void Written(const PairLine& pair) override {
    made_.push_back(Made{pair.bulletinName, pair.templateName, HostPath(pair.bulletinName), pending_});
  }

  const std::vector<Made>& made() const { return made_; }
  // A pair was passed over for its missing template.
  bool skipped() const { return skipped_; }
  // The scratch directory's names are too long for the run's file calls.
  bool scratchTooLong() const { return scratchTooLong_; }

 private:
  // The preview of the bulletin whose host path `name` has, if one was made.
  const Made* MadeAs(const Text& name) const {
    const std::string host = HostPath(name);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (it->host == host) return &*it;
    return nullptr;
  }

  fs::path directory_;
  NightPairs night_;
  std::vector<Made> made_;
  Text pending_;
  bool skipped_ = false;
  bool scratchTooLong_ = false;
};

// A fresh directory of our own in the temporary directory, or empty with
// `error` set.
fs::path MakeScratchDirectory(std::error_code& error) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path(error) / ("kavel-preview-" + std::to_string(random() % 1000000));
    if (error) return {};
    if (fs::create_directory(candidate, error) && !error) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      return candidate;
    }
  }
  return {};
}

}  // namespace

int RunPreview(const Arguments& args) {
  const bool keep = args.Has("keep");
  if (args.operands.size() != 1)
    return UsageError("preview", args.operands.empty() ? "no control file given" : "too many arguments");
  Out out;
  Board board;
  if (!OpenBoard(args.operands[0], board)) {
    Error(board.problem);
    return kProblems;
  }
  std::error_code error;
  const fs::path directory = MakeScratchDirectory(error);
  if (directory.empty()) {
    Error("cannot make a temporary directory" + (error ? ": " + error.message() : std::string()));
    return kProblems;
  }

  // The night's run from its scan on.
  static Rankings rankings;
  rankings = Rankings{};
  ScanResult scan;
  EndOnFailure(ScanUsers(PrepareACS(ListACS), SysConfig, rankings, scan));
  TokenUser current = FirstTokenUser(scan.lastRead);
  PreviewPairs pairs(directory);
  const Failure failed = ProcessTemplates(ControlFile, rankings, current, pairs);
  if (pairs.scratchTooLong()) {
    Error("the temporary directory's path is too long for the run's file names (79 characters): "
          "set TMPDIR to a shorter one");
    fs::remove_all(directory, error);
    return kProblems;
  }

  // Everything is read back before anything is shown, so that the
  // directory is gone even when the reader stops reading early.
  std::vector<std::string> shown;
  for (const Made& made : pairs.made()) {
    std::string bytes;
    ReadWhole(std::string(View(made.preview)), bytes);
    shown.push_back(Format(Render(bytes), "", "", out));
  }
  if (!keep) fs::remove_all(directory, error);
  for (size_t i = 0; i < pairs.made().size(); ++i) {
    const Made& made = pairs.made()[i];
    if (i > 0) out.Put("\n");
    out.Bold("== " + Glyphs(made.bulletin) + " (from " + Glyphs(made.templateName) + ")");
    out.Put("\n");
    out.Put(shown[i]);
  }
  if (pairs.made().empty() && !failed) out.Put("The control file makes no bulletin.\n");
  if (keep) out.Put("\nThe previews are in " + directory.string() + "\n");
  // The night's notes, and where the night would end.
  if (failed) NoteRunTimeError(failed.code, FailureLocation());
  WriteNotes();
  if (failed) {
    Error("the night would end here with \"" + Glyphs(RunTimeErrorText(failed.code, FailureLocation()).view()) +
          "\", and no later bulletin would be written");
    return kProblems;
  }
  return pairs.skipped() ? kProblems : kAllWell;
}

}  // namespace kavel::companion
