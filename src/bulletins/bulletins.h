// Bulletins: the template pairs of the control file and the expansion of
// "~" tokens in template lines.
#pragma once

#include "platform/files.h"
#include "textutil/textutil.h"

namespace kavel {

// Reads the rest of `controlFile` (open, past its second line) and writes
// one bulletin per template pair "TEMPLATE BULLETIN"; comments (";"), lines
// without a space and missing templates are passed over silently.
void ProcessTemplates(DosFile& controlFile);

// The line with every token expanded, scanned once from its start: after a
// token the scan goes on just past the value it inserted, so text taken
// from a user record is never read as a token.
Text ExpandLine(Text line);

// Replaces the token (and its width suffix) at `pos` of `line`, a "~" with
// at least four characters after it, by its value. A token naming a table
// loads the user at its place into CurUser (a place outside 01 to 50 is an
// empty one); every token recomputes the ratios.
void ExpandToken(Text& line, int pos);

// Justifies `value` in `width` columns (> 0 left-aligned, < 0
// right-aligned, 0 unchanged) and inserts it at `pos`; the line is cut to
// 255 characters.
void PlaceValue(Text& line, int pos, Text value, int width);

// The ratio form of `hundredths`: 233 is "2.33", 7 is "0.07", -13 "-0.13".
Text RatioForm(int32_t hundredths);

// Nothing is kept between runs; present for the start-up reset.
void ResetBulletins();

}  // namespace kavel
