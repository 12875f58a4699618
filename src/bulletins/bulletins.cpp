// PLACEHOLDER: replaced by the real implementation.
#include "bulletins/bulletins.h"
namespace kavel {
void ProcessTemplates(DosFile&) {}
Text ExpandLine(Text l) { return l; }
void ExpandToken(Text&, int) {}
void PlaceValue(Text&, int, Text, int) {}
Text RatioForm(int32_t) { return Text{}; }
void ResetBulletins() {}
}  // namespace kavel
