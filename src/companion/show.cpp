// kavel show: a bulletin as callers will see it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "companion/commands.h"
#include "companion/common.h"
#include "companion/render.h"
#include "companion/showing.h"
#include "pc/files.h"
#include "platform/advice.h"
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

}  // namespace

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

int RunShow(const Arguments& args) {
  const std::string format = args.Value("format");
  const std::string output = args.Value("output");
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

}  // namespace kavel::companion
