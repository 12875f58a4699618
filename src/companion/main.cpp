// kavel: the sysop's companion to pelorvan. It checks the set-up, shows a
// bulletin as callers will see it, previews the night's bulletins and
// explains a user's rankings, through the product's own code, and writes a
// board to try things on.
#include <cstdio>
#include <string>
#include <string_view>

#include "companion/commands.h"
#include "companion/common.h"
#include "platform/notes.h"
#include "platform/process.h"
#include "version.h"

namespace {

constexpr char kMainHelp[] =
    "Usage: kavel [--version] [--help] COMMAND [ARGS...]\n"
    "\n"
    "The sysop's companion to pelorvan: reads what the nightly run reads,\n"
    "through the same code, and tells you what it will do.\n"
    "\n"
    "Commands:\n"
    "  check CONTROLFILE          find mistakes in the set-up before the night\n"
    "  show FILE                  show a bulletin or template as callers see it\n"
    "  preview CONTROLFILE        make every bulletin in a temporary directory\n"
    "                             and show each, leaving the real ones alone\n"
    "  why CONTROLFILE [NAME|#N]  explain one user's rankings, or sum up the scan\n"
    "  board DESCRIPTION OUTDIR   write a board to try things on from a description\n"
    "\n"
    "Run 'kavel COMMAND --help' for a command's options; 'man kavel' for more.\n"
    "Exit status: 0 all well, 1 problems found, 2 usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace kavel::companion;
  // What is reported reaches the output at once (Print writes unbuffered):
  // a failed file operation of the run's code ends the process at once, as
  // it ends the nightly run, and what was reported until then must not be
  // lost with it. Only a PNG picture goes through stdio.
  kavel::InitCommandLine(argc, argv);
  kavel::SignNotes("kavel");
  if (argc < 2) {
    kavel::WriteStandardError(kMainHelp, sizeof kMainHelp - 1);
    return kUsage;
  }
  const std::string_view command = argv[1];
  if (IsHelpOption(command)) {
    Print(kMainHelp);
    return kAllWell;
  }
  if (command == "--version") {
    Print(std::string("kavel (KAVEL) ") + kavel::kVersion + "\n");
    return kAllWell;
  }
  if (command == "help") {
    const std::string_view topic = argc > 2 ? argv[2] : "";
    if (topic.empty()) Print(kMainHelp);
    else if (topic == "check") Print(kCheckHelp);
    else if (topic == "show") Print(kShowHelp);
    else if (topic == "preview") Print(kPreviewHelp);
    else if (topic == "why") Print(kWhyHelp);
    else if (topic == "board") Print(kBoardHelp);
    else return UsageError("", "no such command: " + std::string(topic));
    return kAllWell;
  }
  int status;
  if (command == "check") status = RunCheck(argc, argv, 2);
  else if (command == "show") status = RunShow(argc, argv, 2);
  else if (command == "preview") status = RunPreview(argc, argv, 2);
  else if (command == "why") status = RunWhy(argc, argv, 2);
  else if (command == "board") status = RunBoard(argc, argv, 2);
  else if (!command.empty() && command[0] == '-') return UsageError("", "unknown option " + std::string(command));
  else return UsageError("", "no such command: " + std::string(command));
  std::fflush(stdout);
  return status;
}
