// kavel show and kavel preview: a bulletin as callers will see it, and the
// night's bulletins made aside and shown.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "kavel/commands.h"
#include "kavel/common.h"
#include "kavel/render.h"
#include "platform/advice.h"
#include "platform/files.h"
#include "rankings/rankings.h"

#ifdef KAVEL_HAVE_ANSILOVE
#include <ansilove.h>
#endif

namespace kavel::companion {

const char kShowHelp[] =
    "Usage: kavel show [--format=txt|ans|html|png] [--output=OUT] FILE\n"
    "\n"
    "Shows the bulletin or template FILE as a caller's terminal shows it:\n"
    "the colour codes (|00-|23) read as pelorvan's own screen writer reads\n"
    "them, CP437 as its glyphs, every row. FILE is a DOS name (drive letters\n"
    "mapped by PELORVAN_DRIVE_X) or, when that finds no file, a host path.\n"
    "\n"
    "Without --format: ANSI colours on a terminal (unless NO_COLOR is set),\n"
    "plain UTF-8 text otherwise.\n"
    "  --format=txt   UTF-8 text, no colours\n"
    "  --format=ans   a standard ANSI file: CP437 with SGR colour sequences\n"
    "  --format=html  a self-contained page in the VGA palette (inline CSS)\n"
    "  --format=png   an 80-column picture in the VGA font (needs libansilove)\n"
    "  --output=OUT   write to OUT instead of standard output\n"
    "\n"
    "Exit status: 0 shown, 1 FILE cannot be read or written, 2 usage error.\n";

const char kPreviewHelp[] =
    "Usage: kavel preview [--keep] CONTROLFILE\n"
    "\n"
    "Makes every bulletin of CONTROLFILE exactly as the nightly run would\n"
    "(the same scan, the same templates, in the same order), but in a\n"
    "temporary directory: no real bulletin is replaced. Then shows each, as\n"
    "kavel show does, under a line naming the bulletin and its template.\n"
    "  --keep   leave the temporary directory and say where it is\n"
    "\n"
    "Exit status: 0 done, 1 the board cannot be read, 2 usage error.\n";

namespace {

#ifdef KAVEL_HAVE_ANSILOVE

// The screen as a PNG picture through libansilove: its cells handed over as
// screen memory, 80 columns of the 8x16 VGA font in 9-pixel cells, the VGA
// palette. Written to `output`, or to standard output when it is empty.
bool WritePng(const Canvas& canvas, const std::string& output) {
  std::string cells = AsScreenMemory(canvas);
  ansilove_ctx ctx;
  ansilove_options options;
  if (ansilove_init(&ctx, &options) != 0) {
    Error("libansilove cannot start");
    return false;
  }
  // The buffer is ours, not a mapped file: what init left there goes back
  // before the clean-up, which unmaps only a file it mapped itself.
  uint8_t* const unmapped = ctx.buffer;
  ctx.buffer = reinterpret_cast<uint8_t*>(cells.data());
  ctx.length = cells.size();
  options.columns = kColumns;
  options.font = ANSILOVE_FONT_CP437;
  options.bits = 9;
  bool ok = ansilove_binary(&ctx, &options) == 0;
  if (ok && output.empty()) {
    ok = std::fwrite(ctx.png.buffer, 1, static_cast<size_t>(ctx.png.length), stdout) ==
         static_cast<size_t>(ctx.png.length);
  } else if (ok) {
    ok = ansilove_savefile(&ctx, output.c_str()) == 0;
  }
  if (!ok) Error(std::string("cannot make the picture: ") + ansilove_error(&ctx));
  ctx.buffer = unmapped;
  ansilove_clean(&ctx);
  return ok;
}

#endif

// The bytes of the file a DOS name names, as the run's opens find it, or
// else of the host path `name` itself: on Windows a host path has a drive
// letter too (C:\DOSBOX\C\TG\X.BUL), which as a DOS name would be mapped
// again. False when neither can be read.
bool ReadWhole(const std::string& name, std::string& bytes) {
  std::string host = HostPath(MakeText(name));
  std::error_code error;
  if (!std::filesystem::is_regular_file(host, error)) host = name;
  if (!std::filesystem::is_regular_file(host, error)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;
  }
  return !in.bad();
}

// The canvas in `format` ("" for the terminal or plain text).
std::string Format(const Canvas& canvas, const std::string& format, const std::string& title,
                   const Out& out) {
  if (format == "txt") return AsText(canvas);
  if (format == "ans") return AsAnsi(canvas);
  if (format == "html") return AsHtml(canvas, title);
  return out.colour() ? AsTerminal(canvas) : AsText(canvas);
}

std::string BaseName(const std::string& name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

int RunShow(int argc, const char* const* argv, int first) {
  const Arguments args = SplitArguments(argc, argv, first);
  if (args.help) {
    Print(kShowHelp);
    return kAllWell;
  }
  std::string format;
  std::string output;
  for (const auto& [name, value] : args.options) {
    if (name == "format") format = value;
    else if (name == "output") output = value;
    else return UsageError("show", "unknown option --" + name);
  }
  if (!format.empty() && format != "txt" && format != "ans" && format != "html" && format != "png")
    return UsageError("show", "unknown format '" + format + "' (txt, ans, html or png)");
  if (args.operands.size() != 1)
    return UsageError("show", args.operands.empty() ? "no file given" : "too many arguments");
#ifndef KAVEL_HAVE_ANSILOVE
  if (format == "png") {
    Error(Advice().noPng);
    return kProblems;
  }
#endif
  std::string bytes;
  if (!ReadWhole(args.operands[0], bytes)) {
    Error("cannot read " + args.operands[0]);
    return kProblems;
  }
#ifdef KAVEL_HAVE_ANSILOVE
  if (format == "png") return WritePng(Render(bytes), output) ? kAllWell : kProblems;
#endif
  Out out;
  const std::string shown = Format(Render(bytes), format, BaseName(args.operands[0]), out);
  if (output.empty()) {
    out.Put(shown);
    return kAllWell;
  }
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(shown.data(), static_cast<std::streamsize>(shown.size()));
  file.close();
  if (!file) {
    Error("cannot write " + output);
    return kProblems;
  }
  return kAllWell;
}

int RunPreview(int argc, const char* const* argv, int first) {
  const Arguments args = SplitArguments(argc, argv, first);
  if (args.help) {
    Print(kPreviewHelp);
    return kAllWell;
  }
  bool keep = false;
  for (const auto& option : args.options) {
    if (option.first == "keep") keep = true;
    else return UsageError("preview", "unknown option --" + option.first);
  }
  if (args.operands.size() != 1)
    return UsageError("preview", args.operands.empty() ? "no control file given" : "too many arguments");
  Out out;
  Board board;
  if (!OpenBoard(args.operands[0], board)) {
    Error(board.problem);
    return kProblems;
  }

  // A fresh directory of our own for the bulletins; its names must be
  // short enough for the file system calls (79 characters).
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path directory;
  std::random_device random;
  for (int attempt = 0; attempt < 100 && directory.empty(); ++attempt) {
    fs::path candidate = fs::temp_directory_path(error) / ("kavel-preview-" + std::to_string(random() % 1000000));
    if (error) break;
    if (fs::create_directory(candidate, error) && !error) directory = candidate;
  }
  if (directory.empty()) {
    Error("cannot make a temporary directory" + (error ? ": " + error.message() : std::string()));
    return kProblems;
  }
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, error);

  // The night's run from its scan on, with each bulletin's name moved into
  // the directory. A template that an earlier pair wrote is read from the
  // preview, as the run would read what it wrote.
  static Rankings rankings;
  rankings = Rankings{};
  ScanResult scan;
  EndOnFailure(ScanUsers(PrepareACS(ListACS), SysConfig, rankings, scan));
  TokenUser current = FirstTokenUser(scan.lastRead);
  struct Made {
    Text bulletin;       // the real bulletin's name
    Text templateName;
    std::string host;    // the real bulletin's host path
    Text preview;        // where the preview is
  };
  std::vector<Made> made;
  int count = 0;
  std::string failure;
  while (!AtEnd(ControlFile)) {
    const PairLine pair = ParsePairLine(NextLine(ControlFile));
    if (pair.kind != PairKind::kPair) continue;
    if (pair.templateName.len == 0 || !FileExists(pair.templateName)) continue;
    Text templateName = pair.templateName;
    const std::string templateHost = HostPath(templateName);
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (it->host == templateHost) {
        templateName = it->preview;
        break;
      }
    }
    // A template the run could not open would end the run here.
    {
      DosFile probe;
      const int code = OpenTextFile(probe, View(templateName));
      CloseFile(probe);
      if (code != kDosOk) {
        failure = "cannot open the template " + Glyphs(templateName) + " (DOS error " + DosErrorText(code) +
                  "): the run would end there with \"Runtime error\"";
        break;
      }
    }
    ++count;
    const std::string previewName =
        (directory / (std::to_string(count) + "-" + BaseName(std::string(View(pair.bulletinName))))).string();
    if (previewName.size() > static_cast<size_t>(kMaxDosName)) {
      failure = "the temporary directory's path is too long for the run's file names (79 characters): "
                "set TMPDIR to a shorter one";
      break;
    }
    const Text preview = MakeText(previewName);
    EndOnFailure(WriteBulletin(templateName, preview, rankings, current));
    made.push_back(Made{pair.bulletinName, pair.templateName, HostPath(pair.bulletinName), preview});
  }
  if (!failure.empty()) {
    Error(failure);
    fs::remove_all(directory, error);
    return kProblems;
  }

  // Everything is read back before anything is shown, so that the
  // directory is gone even when the reader stops reading early.
  std::vector<std::string> shown;
  for (const Made& m : made) {
    std::string bytes;
    ReadWhole(std::string(View(m.preview)), bytes);
    shown.push_back(Format(Render(bytes), "", "", out));
  }
  if (!keep) fs::remove_all(directory, error);
  for (size_t i = 0; i < made.size(); ++i) {
    if (i > 0) out.Put("\n");
    out.Bold("== " + Glyphs(made[i].bulletin) + " (from " + Glyphs(made[i].templateName) + ")");
    out.Put("\n");
    out.Put(shown[i]);
  }
  if (made.empty()) out.Put("The control file makes no bulletin.\n");
  if (keep) out.Put("\nThe previews are in " + directory.string() + "\n");
  return kAllWell;
}

}  // namespace kavel::companion
