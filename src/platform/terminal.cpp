#include "platform/terminal.h"

#include "platform/host.h"

namespace kavel {

bool OutputIsTerminal() { return StandardOutputIsTerminal(); }

void WriteTerminal(std::string_view text) { WriteStandardOutput(text.data(), text.size()); }

}  // namespace kavel
