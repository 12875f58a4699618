// Bulletins: the template pairs of the control file and the expansion of
// "~" tokens in template lines.
#pragma once

#include "platform/files.h"
#include "textutil/textutil.h"

namespace kavel {

// Reads the rest of `controlFile` (open, past its second line) and writes
// one bulletin per template pair.
void ProcessTemplates(DosFile& controlFile);

// The line with every token expanded.
Text ExpandLine(Text line);

// Replaces the token (and its width suffix) at `pos` of `line`, a "~" with
// at least four characters after it, by its value.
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
