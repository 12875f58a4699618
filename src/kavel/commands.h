// The subcommands of kavel. Each takes the arguments after its name and
// gives the exit status.
#pragma once

namespace kavel::companion {

int RunCheck(int argc, const char* const* argv, int first);
int RunShow(int argc, const char* const* argv, int first);
int RunPreview(int argc, const char* const* argv, int first);
int RunWhy(int argc, const char* const* argv, int first);

// The help texts, for `kavel --help` and `kavel COMMAND --help`.
extern const char kCheckHelp[];
extern const char kShowHelp[];
extern const char kPreviewHelp[];
extern const char kWhyHelp[];

}  // namespace kavel::companion
