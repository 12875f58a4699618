// Access condition strings (ACS): whether CurUser qualifies.
//
// An ACS is normalised (upper-cased, spaces removed), short-circuited by
// "^" (true) and "%" (false) anywhere in it, then split into terms that fold
// strictly left to right: "&" and, "!" and-not, "|" or. A term that cannot
// change the running result is not evaluated at all. No text is ever
// rejected. All state is per call: the C condition re-enters EvalACS.
#pragma once

#include "textutil/textutil.h"

namespace kavel {

// The entry of the user scan: what EvalACS gives for `acs`.
bool UserPassesACS(const Text& acs);

// Evaluates a whole ACS against CurUser.
bool EvalACS(const Text& acs);

// Removes the first term from the front of the non-empty `working` text and
// returns it in `term`, its operator first ("&" when it was implied).
void NextTerm(Text& working, Text& term);

// Evaluates the content of a group, the text between its parentheses.
bool EvalGroup(const Text& content);

// Decides one condition (a term without its operator) against CurUser,
// SysConfig, CONFRENC.DAT and the clock.
bool CheckCondition(const Text& condition);

// Forgets which conferences are being evaluated (the C-cycle guard).
void ResetAcs();

}  // namespace kavel
