// The ACS evaluator's single conditions, for the tests of each letter.
#pragma once

#include "acs/acs.h"

namespace kavel {

// Decides one condition (a term without its operator, already upper-cased)
// as a whole evaluation of its own would. Numbers are compared at their
// full value; an unreadable one fails. Letters without a test of their own
// pass. C loads the conferences, then fails for a letter outside "@".."Z".
bool CheckCondition(const Text& condition, const AcsContext& context);

}  // namespace kavel
