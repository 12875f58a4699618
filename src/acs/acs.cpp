// PLACEHOLDER: replaced by the real implementation.
#include "acs/acs.h"
namespace kavel {
bool UserPassesACS(const Text& a) { return EvalACS(a); }
bool EvalACS(const Text&) { return true; }
void NextTerm(Text& w, Text& t) { t = w; w = Text{}; }
bool EvalGroup(const Text&) { return true; }
bool CheckCondition(const Text&) { return true; }
void ResetAcs() {}
}  // namespace kavel
