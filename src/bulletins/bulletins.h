// Bulletins: the template pairs of the control file and the expansion of
// "~" tokens in template lines.
#pragma once

#include "bbsfiles/bbsfiles.h"
#include "platform/files.h"
#include "rankings/rankings.h"
#include "textutil/textutil.h"

namespace kavel {

// The user tokens print from: the record a token naming a table loaded,
// and its ratios. A token naming no table prints from it as it stands. It
// carries over from one token, line and bulletin to the next.
struct TokenUser {
  UserRec user;
  Ratios ratios;
  // The record number `user` was read from by a token of the line being
  // expanded, 0 when none was: a later token of the same line naming the
  // same record prints from that read instead of reading it again.
  uint16_t readInLine = 0;
};

// The writer's starting user: the record the scan read last, with its
// ratios.
TokenUser FirstTokenUser(const UserRec& lastScanned);

// Reads the rest of `controlFile` (open, past its second line: the next
// line is line `firstLine`) and writes one bulletin per template pair
// "TEMPLATE BULLETIN" from `rankings`; comments (";"), lines without a
// space and missing templates are passed over. Nothing of that shows on
// the screen, but each adds a warning note (notes.h) naming its line: a
// pair skipped for its missing template, a line with no bulletin name, a
// bulletin name starting with a space, a tab in the line; and so does a
// template that looks like UTF-8 rather than CP437, once it is written.
void ProcessTemplates(DosFile& controlFile, const Rankings& rankings, TokenUser& current, int firstLine = 3);

// The line with every token expanded, scanned once from its start: after a
// token the scan goes on just past the value it inserted, so text taken
// from a user record is never read as a token. A token is a "~" with at
// least four characters after it: its table letter, field letter and
// two-character place, and an optional width "{nn" or "}nn". A token
// naming a table loads the user at that place into `current` (a place
// outside 01 to 50 is an empty one); within the line, one record is read
// once. The line is cut to 255 characters.
Text ExpandLine(Text line, const Rankings& rankings, TokenUser& current);

// The ratio form of `hundredths`: 233 is "2.33", 7 is "0.07", -13 "-0.13".
Text RatioForm(int32_t hundredths);

}  // namespace kavel
