// kavel: the sysop's companion to pelorvan. It checks the set-up, shows a
// bulletin as callers will see it, previews the night's bulletins and
// explains a user's rankings, through the product's own code, and writes a
// board to try things on.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "companion/commands.h"
#include "companion/common.h"
#include "pc/notes.h"
#include "pc/process.h"
#include "version.h"

namespace {

using namespace kavel::companion;

// The main help, its list of commands from the table.
std::string MainHelp() {
  std::string help =
      "Usage: kavel [--version] [--help] COMMAND [ARGS...]\n"
      "\n"
      "The sysop's companion to pelorvan: reads what the nightly run reads,\n"
      "through the same code, and tells you what it will do.\n"
      "\n"
      "Commands:\n";
  constexpr size_t kColumn = 29;
  for (const Command& command : kCommands) {
    std::string head = std::string("  ") + command.name + " " + command.synopsis;
    head.resize(std::max(head.size() + 1, kColumn), ' ');
    std::string summary = command.summary;
    for (size_t at = summary.find('\n'); at != std::string::npos; at = summary.find('\n', at + 1))
      summary.insert(at + 1, std::string(kColumn, ' '));
    help += head + summary + "\n";
  }
  help +=
      "\n"
      "Run 'kavel COMMAND --help' for a command's options; 'man kavel' for more.\n"
      "Exit status: 0 all well, 1 problems found, 2 usage error.\n";
  return help;
}

// "no such command: X", with the likely one when X looks like a typo.
int NoSuchCommand(std::string_view name) {
  std::string message = "no such command: " + std::string(name);
  if (const Command* similar = SimilarCommand(name)) message += " (did you mean '" + std::string(similar->name) + "'?)";
  return UsageError("", message);
}

}  // namespace

int main(int argc, char** argv) {
  // What is reported reaches the output at once (Print writes unbuffered),
  // so that a signal that ends kavel loses nothing reported until then.
  // Only a PNG picture goes through stdio.
  kavel::InitCommandLine(argc, argv);
  kavel::SignNotes("kavel");
  if (argc < 2) {
    const std::string help = MainHelp();
    kavel::WriteStandardError(help.data(), help.size());
    return kUsage;
  }
  const std::string_view name = argv[1];
  if (IsHelpOption(name)) {
    Print(MainHelp());
    return kAllWell;
  }
  if (name == "--version") {
    Print(std::string("kavel (KAVEL) ") + kavel::kVersion + "\n");
    return kAllWell;
  }
  if (name == "help") {
    const std::string_view topic = argc > 2 ? argv[2] : "";
    if (topic.empty()) {
      Print(MainHelp());
      return kAllWell;
    }
    const Command* command = FindCommand(topic);
    if (command == nullptr) return NoSuchCommand(topic);
    Print(command->help);
    return kAllWell;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    if (!name.empty() && name[0] == '-') return UsageError("", "unknown option " + std::string(name));
    return NoSuchCommand(name);
  }
  Arguments args;
  std::string error;
  if (!ParseArguments(*command, argc, argv, 2, args, error)) return UsageError(command->name, error);
  if (args.help) {
    Print(command->help);
    return kAllWell;
  }
  // What ends the night ends kavel too, and leaves nothing behind: the
  // run's ending signals, and Ctrl-Break at once (kavel writes no screen
  // for it to wait for).
  kavel::InstallBreakHandler();
  kavel::EndOnBreak();
  const int status = command->run(args);
  std::fflush(stdout);
  return status;
}
