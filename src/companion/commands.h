// The subcommands of kavel.
#pragma once

namespace kavel::companion {

// `kavel check`, `show`, `preview`, `why` and `board`, with argv[first..argc) the
// arguments after the command's name: 0 all well, 1 problems found, 2 a
// usage error.
int RunCheck(int argc, const char* const* argv, int first);
int RunShow(int argc, const char* const* argv, int first);
int RunPreview(int argc, const char* const* argv, int first);
int RunWhy(int argc, const char* const* argv, int first);
int RunBoard(int argc, const char* const* argv, int first);

// The help texts, for `kavel --help` and `kavel COMMAND --help`.
extern const char kCheckHelp[];
extern const char kShowHelp[];
extern const char kPreviewHelp[];
extern const char kWhyHelp[];
extern const char kBoardHelp[];

}  // namespace kavel::companion
