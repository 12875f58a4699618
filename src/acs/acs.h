// Access condition strings (ACS): whether CurUser qualifies.
//
// An ACS is normalised (upper-cased, spaces removed), short-circuited by
// "^" (true) and "%" (false) anywhere in it, then split into terms that fold
// strictly left to right: "&" and, "!" and-not, "|" or. A term that cannot
// change the running result is not evaluated at all: no file is read and no
// clock consulted for it. No text is ever rejected. All evaluation state is
// per call, because the C condition re-enters EvalACS; the one module-level
// state is the set of conferences on the current path of nested C
// conditions, which stops a cycle between conferences.
#pragma once

#include "textutil/textutil.h"

namespace kavel {

// The entry of the user scan: what EvalACS gives for `acs`.
bool UserPassesACS(const Text& acs);

// Evaluates a whole ACS against CurUser. `acs` is copied first, so it may
// be a ConfACS that a nested C condition reloads meanwhile.
bool EvalACS(const Text& acs);

// Removes the first term from the front of the non-empty `working` text and
// returns it in `term`, its operator first ("&" when it was implied). A
// term is an operator followed by a group "(" ... up to the first ")" (or
// the end), a one-character letter (C E F G J M O R V X Z) and the character
// after it, or any other character and the digits after it. An operator that
// ends the text is a term of that character alone. Only a term with an
// implied operator spanning a whole 255-character text is longer than a
// Text: it comes back cut to 255 (the evaluators do not go through `term`
// and see every character). An empty `working` gives an empty `term`.
void NextTerm(Text& working, Text& term);

// Evaluates the content of a group, the text between its parentheses: every
// term goes to CheckCondition (groups do not nest), with the same folding
// and skipping as EvalACS; "^" and "%" are not looked at again.
bool EvalGroup(const Text& content);

// Decides one condition (a term without its operator, already upper-cased)
// against CurUser, SysConfig, CONFRENC.DAT and the clock. Numbers are
// compared at their full value; an unreadable one fails. Letters without a
// test of their own pass. C rereads CONFRENC.DAT (ending the run when it
// cannot) and fails for a letter outside "@".."Z" or a conference already
// being evaluated further out.
bool CheckCondition(const Text& condition);

// Forgets which conferences are being evaluated (the C-cycle guard).
void ResetAcs();

}  // namespace kavel
