// kavel board: a board to try things on, written from a description by the
// board writer the tests and the demo use (tools/mkboard).
#include <cstdio>
#include <string>

#include "companion/commands.h"
#include "companion/common.h"
#include "mkboard/boardwriter.h"

namespace kavel::companion {

const char kBoardHelp[] =
    "Usage: kavel board DESCRIPTION OUTDIR\n"
    "\n"
    "Writes a Telegard board's CONFIG.TG (into OUTDIR), CONFRENC.DAT and\n"
    "USERS.DAT (into OUTDIR or the directory 'datadir' names) from a readable\n"
    "description, so that templates and ACS strings can be tried without\n"
    "touching a real board. One statement a line, for example:\n"
    "\n"
    "  datapath C:\\TG\\DATA\\\n"
    "  datadir DATA\n"
    "  postratio 0-255 10\n"
    "  conf A S20|FV\n"
    "  user name=\"ANNIE WRIGHT\" sl=60 posts=842 calls=611 sex=F\n"
    "  generate 1000 7\n"
    "\n"
    "The whole format is in 'man kavel-board'.\n"
    "\n"
    "Exit status: 0 written, 1 a mistake in the description or a file that\n"
    "could not be written, 2 usage error.\n";

int RunBoard(const Arguments& args) {
  if (args.operands.size() != 2)
    return UsageError("board", args.operands.size() < 2 ? "expected a description and an output directory"
                                                        : "too many arguments");
  std::string error;
  if (!board::MakeBoard(args.operands[0], args.operands[1], error)) {
    Error(error);
    return kProblems;
  }
  return kAllWell;
}

}  // namespace kavel::companion
