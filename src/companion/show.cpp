// kavel show: a bulletin as callers will see it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "companion/commands.h"
#include "companion/common.h"
#include "companion/render.h"
#include "companion/showing.h"
#include "driver/driver.h"
#include "pc/dos_names.h"
#include "pc/files.h"
#include "platform/advice.h"
#include "pc/failure.h"
#include "pc/notes.h"
#include "platform/terminal.h"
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
    "them, CP437 as its glyphs, every row. FILE is the host file of that\n"
    "name when there is one (C:\\DOSBOX\\C\\TG\\X.BUL on Windows as Explorer\n"
    "shows it); otherwise a DOS name, its drive letter mapped by\n"
    "PELORVAN_DRIVE_X as the nightly run maps it. The first 1 MiB and 10000\n"
    "rows are shown, and a longer file is said to be cut.\n"
    "\n"
    "Without --format: ANSI colours on a terminal (unless NO_COLOR is set),\n"
    "plain UTF-8 text otherwise.\n"
    "  --format=txt   UTF-8 text, no colours\n"
    "  --format=ans   a standard ANSI file: CP437 with SGR colour sequences\n"
    "  --format=html  a self-contained page in the VGA palette (inline CSS)\n"
    "  --format=png   an 80-column picture in the VGA font (needs libansilove)\n"
    "  --output=OUT   write to OUT (a host path) instead of standard output,\n"
    "                 replacing it only once it is complete, and refused as\n"
    "                 the nightly run refuses a bulletin: a directory,\n"
    "                 device or FIFO, a file you may not write, a name\n"
    "                 reached through another user's symbolic link, and\n"
    "                 the board's own files when a board is found as the\n"
    "                 run finds one without a control file (TELEGARD, TG,\n"
    "                 BBS, or kavel's own directory)\n"
    "\n"
    "Exit status: 0 shown, 1 FILE cannot be read or written, 2 usage error.\n";

namespace {

#ifdef KAVEL_HAVE_ANSILOVE

// The screen as a PNG picture through libansilove: its cells handed over as
// screen memory, 80 columns of the 8x16 VGA font in 9-pixel cells, the VGA
// palette. Written to standard output when `output` is empty, else to
// `output` (WriteOutput), `written` telling whether that succeeded.
bool WritePng(const Canvas& canvas, const std::string& output, bool& written) {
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
  options.columns = kScreenColumns;
  options.font = ANSILOVE_FONT_CP437;
  options.bits = 9;
  bool ok = ansilove_binary(&ctx, &options) == 0;
  if (ok && output.empty()) {
    ok = std::fwrite(ctx.png.buffer, 1, static_cast<size_t>(ctx.png.length), stdout) ==
         static_cast<size_t>(ctx.png.length);
  } else if (ok) {
    written = WriteOutput(output, std::string_view(reinterpret_cast<const char*>(ctx.png.buffer),
                                                   static_cast<size_t>(ctx.png.length)));
  }
  if (!ok) Error(std::string("cannot make the picture: ") + ansilove_error(&ctx));
  ctx.buffer = unmapped;
  ansilove_clean(&ctx);
  return ok;
}

#endif

// Refuses the board's own files as outputs, as the night refuses them as
// bulletins, when a board is found the way the run finds one before a
// control file's line 2 names it: TELEGARD, TG, BBS, or kavel's own
// directory, holding a CONFIG.TG that reads. Without one nothing more is
// refused: show needs no board.
void ProtectFoundBoard() {
  RunSetup setup;
  LocateBBSDir(setup);
  if (FileExists(Concat(setup.boardDir, "CONFIG.TG")) && !ReadSystemConfig(setup.boardDir))
    ProtectBoardFiles(setup.boardDir);
  // What the search met is no concern of show's.
  ResetNotes();
}

}  // namespace

// The most of a file kavel shows: a bulletin is a few kilobytes, and a
// bigger file (the wrong one, most likely) is shown cut, in bounded memory,
// rather than read whole.
constexpr size_t kMaxShownBytes = 1 << 20;

int ReadShown(const std::string& name, std::string& bytes, bool& whole, std::string* hostPath) {
  // An existing host file is that file; anything else a DOS name.
  std::error_code error;
  std::string host = name;
  if (!std::filesystem::exists(host, error)) {
    char mapped[4096];
    const int code = HostPathOf(name, mapped, sizeof mapped);
    if (code != kDosOk) {
      if (hostPath != nullptr) *hostPath = HostPath(MakeText(name));  // why it has none
      return code;
    }
    host = mapped;
  }
  if (hostPath != nullptr) {
    const std::filesystem::path absolute = std::filesystem::absolute(host, error);
    *hostPath = error ? host : absolute.lexically_normal().string();
  }
  if (!std::filesystem::exists(host, error)) return kFileNotFound;
  if (!std::filesystem::is_regular_file(host, error)) return kAccessDenied;
  return ReadHostFile(host, kMaxShownBytes, bytes, whole);
}

bool WriteOutput(const std::string& output, std::string_view bytes) {
  DosFile file;
  Failure failed = FailedAt(CreateHostTextFile(file, output), file);
  if (!failed)
    failed = FailedAt(WriteFileBytes(file, reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size())),
                      file);
  if (!failed) failed = FailedAt(CloseFile(file), file);
  if (!failed) return true;
  ForgetFile(file);
  NoteRunTimeError(failed.code, FailureLocation());
  WriteNotes();
  return false;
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

int RunShow(const Arguments& args) {
  const std::string format = args.Value("format");
  const std::string output = args.Value("output");
  if (!format.empty() && format != "txt" && format != "ans" && format != "html" && format != "png")
    return UsageError("show", "unknown format '" + format + "' (txt, ans, html or png)");
  if (args.operands.size() != 1)
    return UsageError("show", args.operands.empty() ? "no file given" : "too many arguments");
  // A picture's bytes are no text for a terminal to show.
  if (format == "png" && output.empty() && OutputIsTerminal())
    return UsageError("show", "a PNG picture is not written to a terminal: give --output=FILE (or -o FILE)");
#ifndef KAVEL_HAVE_ANSILOVE
  if (format == "png") {
    Error(Advice().noPng);
    return kProblems;
  }
#endif
  std::string bytes;
  bool whole = true;
  std::string host;
  if (const int code = ReadShown(args.operands[0], bytes, whole, &host)) {
    // A name with no host path says why in its own parentheses.
    const std::string where = host.empty() || host[0] == '(' ? " " + host : " (" + host + ")";
    Error("cannot read " + args.operands[0] + where + ": " +
          (code == kAccessDenied ? std::string("not a regular file") : std::string(DosErrorWords(code))));
    return kProblems;
  }
  if (!output.empty()) ProtectFoundBoard();
  const Canvas canvas = Render(bytes);
  bytes = std::string();
  const bool cut = !whole || canvas.Cut();
  if (cut)
    Error(args.operands[0] + " is longer than kavel shows (" + std::to_string(kMaxShownBytes) + " bytes, " +
          std::to_string(kMaxRows) + " rows): only its start is shown");
#ifdef KAVEL_HAVE_ANSILOVE
  if (format == "png") {
    bool written = true;
    return WritePng(canvas, output, written) && written && !cut ? kAllWell : kProblems;
  }
#endif
  Out out;
  const std::string shown = Format(canvas, format, BaseName(args.operands[0]), out);
  if (output.empty()) {
    out.Put(shown);
  } else if (!WriteOutput(output, shown)) {
    return kProblems;
  }
  return cut ? kProblems : kAllWell;
}

}  // namespace kavel::companion
