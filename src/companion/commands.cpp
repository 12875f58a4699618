// The table of kavel's commands and the parsing of their arguments.
#include "companion/commands.h"

#include <algorithm>

namespace kavel::companion {
namespace {

constexpr OptionSpec kCheckOptions[] = {{"verbose", 'v', false}, {"quiet", 'q', false}};
constexpr OptionSpec kShowOptions[] = {{"format", 'f', true}, {"output", 'o', true}};
constexpr OptionSpec kPreviewOptions[] = {{"keep", 0, false}};

constexpr Command kCommandTable[] = {
    {"check", "[-v|-q] CONTROLFILE", "find mistakes in the set-up before the night", kCheckHelp, kCheckOptions,
     RunCheck},
    {"show", "FILE", "show a bulletin or template as callers see it", kShowHelp, kShowOptions, RunShow},
    {"preview", "CONTROLFILE", "make every bulletin in a temporary directory\nand show each, leaving the real ones alone",
     kPreviewHelp, kPreviewOptions, RunPreview},
    {"why", "CONTROLFILE [NAME|#N]", "explain one user's rankings, or sum up the scan", kWhyHelp, {}, RunWhy},
    {"board", "DESCRIPTION OUTDIR", "write a board to try things on from a description", kBoardHelp, {},
     RunBoard},
};

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

const OptionSpec* LongOption(const Command& command, std::string_view name) {
  for (const OptionSpec& option : command.options)
    if (name == option.name) return &option;
  return nullptr;
}

const OptionSpec* ShortOption(const Command& command, char letter) {
  for (const OptionSpec& option : command.options)
    if (option.letter != 0 && option.letter == letter) return &option;
  return nullptr;
}

// The edit distance between `a` and `b` (insertions, deletions, changes).
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

const std::span<const Command> kCommands = kCommandTable;

bool Arguments::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& option) { return option.first == name; });
}

std::string Arguments::Value(std::string_view name) const {
  std::string value;
  for (const auto& option : options)
    if (option.first == name) value = option.second;
  return value;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

const Command* SimilarCommand(std::string_view name) {
  const Command* best = nullptr;
  size_t bestDistance = 3;
  for (const Command& command : kCommands) {
    const std::string_view candidate = command.name;
    const size_t distance = Distance(name, candidate);
    if (distance < bestDistance && distance < candidate.size()) {
      best = &command;
      bestDistance = distance;
    }
  }
  return best;
}

bool ParseArguments(const Command& command, int argc, const char* const* argv, int first, Arguments& args,
                    std::string& error) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-' ) {
      if (!optionsEnded && IsHelp(arg)) {
        args.help = true;
      } else {
        args.operands.emplace_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (IsHelp(arg)) {
      args.help = true;
      continue;
    }
    const OptionSpec* option = nullptr;
    std::string value;
    bool hasValue = false;
    if (arg.substr(0, 2) == "--") {
      const std::string_view body = arg.substr(2);
      const size_t eq = body.find('=');
      option = LongOption(command, body.substr(0, eq));
      if (option == nullptr) {
        error = "unknown option --" + std::string(body.substr(0, eq));
        return false;
      }
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
        hasValue = true;
      }
    } else {
      option = ShortOption(command, arg[1]);
      if (option == nullptr) {
        error = "unknown option -" + std::string(arg.substr(1));
        return false;
      }
      if (arg.size() > 2) {
        if (!option->takesValue) {
          error = "unknown option " + std::string(arg);
          return false;
        }
        value = arg.substr(2);
        hasValue = true;
      }
    }
    if (option->takesValue && !hasValue) {
      if (i + 1 >= argc) {
        error = "option --" + std::string(option->name) + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!option->takesValue && hasValue) {
      error = "option --" + std::string(option->name) + " takes no value";
      return false;
    }
    args.options.emplace_back(option->name, value);
  }
  return true;
}

}  // namespace kavel::companion
