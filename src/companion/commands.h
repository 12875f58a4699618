// The commands of kavel, as one table: the program's top finds a command
// here by its name, parses its arguments by its table of options, and runs
// it, as git's commands[] does.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavel::companion {

// One option of a command: "--name" (and "-letter" when it has one), with
// a value after "=" or as the next argument when it takes one.
struct OptionSpec {
  const char* name;
  char letter;  // 0: no one-letter form
  bool takesValue;
};

// A command's arguments, parsed by its options.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;  // long name, value ("" for a flag)
  std::vector<std::string> operands;
  bool help = false;  // --help, -h or /? was given

  // Whether option `name` was given.
  bool Has(std::string_view name) const;
  // The value of option `name` as last given; "" when it was not.
  std::string Value(std::string_view name) const;
};

// A command of kavel.
struct Command {
  const char* name;
  const char* synopsis;  // the arguments after the name, for the main help
  const char* summary;   // one line, for the main help
  const char* help;      // the whole of `kavel NAME --help`
  std::span<const OptionSpec> options;
  // Runs the command: 0 all well, 1 problems found, 2 a usage error.
  int (*run)(const Arguments& args);
};

// The commands, in the order the main help lists them.
extern const std::span<const Command> kCommands;

// The command named `name`, or nullptr.
const Command* FindCommand(std::string_view name);

// The command whose name is closest to `name` when it is a likely typo
// (at most two letters off, and not all of it), else nullptr: "did you
// mean".
const Command* SimilarCommand(std::string_view name);

// Parses argv[first..argc) by `command`'s options into `args`: "--name",
// "--name=value", "--name value", "-x", "-x value", "-xvalue"; "--" ends
// the options; "-" is an operand. False with `error` set for an option the
// command does not have, or one missing its value.
bool ParseArguments(const Command& command, int argc, const char* const* argv, int first, Arguments& args,
                    std::string& error);

// The commands themselves and their help texts.
int RunCheck(const Arguments& args);
int RunShow(const Arguments& args);
int RunPreview(const Arguments& args);
int RunWhy(const Arguments& args);
int RunBoard(const Arguments& args);
extern const char kCheckHelp[];
extern const char kShowHelp[];
extern const char kPreviewHelp[];
extern const char kWhyHelp[];
extern const char kBoardHelp[];

}  // namespace kavel::companion
