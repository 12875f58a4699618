// The PC's text screen: the model in memory, which behaves as the PC's
// does, and the run's screen with the mirror that shows it on the host's
// terminal. Everything the program asks of the run's screen changes the
// model first; the mirror then asks the terminal's sink for what a person
// needs to see the same picture.
#include "pc/screen.h"

#include <cstring>

#include "platform/host.h"
#include "platform/terminal.h"

namespace kavel {

// --- The model -------------------------------------------------------------

template <RowPolicy kPolicy>
ScreenModel<kPolicy>::ScreenModel(int rowBound)
    : rowBound_(kPolicy == RowPolicy::kKeep && rowBound > kScreenRows ? rowBound : kScreenRows) {
  if constexpr (kPolicy == RowPolicy::kKeep)
    cells_.assign(kScreenCells, MakeCell(' ', kInitialAttribute));
  else
    cells_.fill(MakeCell(' ', kInitialAttribute));
}

template <RowPolicy kPolicy>
void ScreenModel<kPolicy>::ScrollUp() {
  std::memmove(cells_.data(), cells_.data() + kScreenColumns, (kScreenCells - kScreenColumns) * sizeof cells_[0]);
  for (int index = kScreenCells - kScreenColumns; index < kScreenCells; ++index)
    cells_[index] = MakeCell(' ', attribute_);
}

template <RowPolicy kPolicy>
void ScreenModel<kPolicy>::LineFeed() {
  if (row_ < rows_) {
    ++row_;
  } else if constexpr (kPolicy == RowPolicy::kScroll) {
    ScrollUp();
  } else if (rows_ < rowBound_) {
    cells_.insert(cells_.end(), kScreenColumns, MakeCell(' ', attribute_));
    ++rows_;
    ++row_;
  } else {
    below_ = true;
  }
}

template <RowPolicy kPolicy>
void ScreenModel<kPolicy>::Write(unsigned char c) {
  if (below_) {
    if (c != '\a' && c != '\b' && c != '\r' && c != '\n') cut_ = true;
    return;
  }
  switch (c) {
    case '\a':
      return;
    case '\b':
      if (column_ > 1) --column_;
      return;
    case '\r':
      column_ = 1;
      return;
    case '\n':
      LineFeed();
      return;
    default:
      break;
  }
  cells_[(row_ - 1) * kScreenColumns + (column_ - 1)] = MakeCell(c, attribute_);
  if (column_ < kScreenColumns) {
    ++column_;
    return;
  }
  column_ = 1;
  LineFeed();
}

template <RowPolicy kPolicy>
void ScreenModel<kPolicy>::Clear(uint8_t attribute) {
  if constexpr (kPolicy == RowPolicy::kKeep) cells_.resize(kScreenCells);
  for (uint16_t& cell : cells_) cell = MakeCell(' ', attribute);
  rows_ = kScreenRows;
  column_ = 1;
  row_ = 1;
  below_ = false;
}

namespace {

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

template <RowPolicy kPolicy>
void ScreenModel<kPolicy>::MoveCursor(int column, int row) {
  column_ = Clamp(column, 1, kScreenColumns);
  row_ = Clamp(row, 1, rows_);
  below_ = false;
}

template <RowPolicy kPolicy>
uint16_t ScreenModel<kPolicy>::Cell(int column, int row) const {
  if (column < 1 || column > kScreenColumns || row < 1 || row > rows_) return 0;
  return cells_[(row - 1) * kScreenColumns + (column - 1)];
}

template <RowPolicy kPolicy>
void ScreenModel<kPolicy>::SetCell(int index, uint16_t cell) {
  if (index >= 0 && index < rows_ * kScreenColumns) cells_[index] = cell;
}

template class ScreenModel<RowPolicy::kScroll>;
template class ScreenModel<RowPolicy::kKeep>;

namespace {

// The run's screen.
ScreenModel<RowPolicy::kScroll> screen;

// The mirror, and the sink it drives: the host's terminal, or for tests a
// VT's sink that collects the bytes in a string.
MirrorMode mirrorMode = MirrorMode::kNone;
std::string* captureSink = nullptr;
VtSink captureVt;

// What the terminal is known to show: the attribute its colours are set to
// (-1 when unknown) and where its cursor is (column 0 when unknown).
int terminalAttribute = -1;
int terminalColumn = 1;
int terminalRow = 1;

// Text mirror: the rows written straight into screen memory that are still
// to be sent (0 when there are none), and whether the last line sent is
// still open (no line end after it yet).
int pendingFirstRow = 0;
int pendingLastRow = 0;
bool textLineOpen = false;

TerminalSink& Sink() { return captureSink != nullptr ? static_cast<TerminalSink&>(captureVt) : HostTerminal(); }

bool OnTerminal() {
  return mirrorMode == MirrorMode::kTerminal || mirrorMode == MirrorMode::kTerminalPlain;
}

// --- The terminal mirror ---------------------------------------------------

// Every attribute is sent as explicit colours, never as the terminal's
// defaults, so the screen looks as on the PC whatever the terminal's theme.
void SetTerminalColours(uint8_t attribute) {
  if (mirrorMode != MirrorMode::kTerminal) return;
  attribute &= 0x7F;
  if (terminalAttribute == attribute) return;
  Sink().SetColours(attribute);
  terminalAttribute = attribute;
}

void PlaceTerminalCursor(int column, int row) {
  if (terminalColumn == column && terminalRow == row) return;
  Sink().MoveCursor(column, row);
  terminalColumn = column;
  terminalRow = row;
}

// A line feed that keeps the column, as on the PC: a terminal may turn "\n"
// into CR LF, so away from column 1 it gets an index (ESC D) instead.
void LineFeedOnTerminal() {
  // A scroll blanks the new row in the terminal's colours: make them the
  // model's current attribute.
  if (screen.Row() == kScreenRows) SetTerminalColours(screen.Attribute());
  if (terminalColumn == 1)
    Sink().LineEnd();
  else
    Sink().Index();
  if (terminalRow < kScreenRows) ++terminalRow;
}

// Called with the model's cursor where the character is about to go.
void MirrorCharOnTerminal(unsigned char character) {
  switch (character) {
    case '\a':
      Sink().Bell();
      return;
    case '\b':
      if (screen.Column() == 1) return;  // the model's cursor does not move
      PlaceTerminalCursor(screen.Column(), screen.Row());
      Sink().Backspace();
      --terminalColumn;
      return;
    case '\r':
      PlaceTerminalCursor(screen.Column(), screen.Row());
      Sink().CarriageReturn();
      terminalColumn = 1;
      return;
    case '\n':
      PlaceTerminalCursor(screen.Column(), screen.Row());
      LineFeedOnTerminal();
      return;
    default:
      break;
  }
  PlaceTerminalCursor(screen.Column(), screen.Row());
  SetTerminalColours(screen.Attribute());
  Sink().Glyph(character);
  if (screen.Column() < kScreenColumns) {
    ++terminalColumn;
    return;
  }
  // The model wraps here: a line end of its own, so that a wider terminal
  // starts the next row where the PC does.
  Sink().CarriageReturn();
  Sink().LineEnd();
  terminalColumn = 1;
  if (terminalRow < kScreenRows) ++terminalRow;
}

void MirrorCellOnTerminal(int index, uint16_t cell) {
  const int column = index % kScreenColumns + 1;
  const int row = index / kScreenColumns + 1;
  PlaceTerminalCursor(column, row);
  SetTerminalColours(CellAttribute(cell));
  Sink().Glyph(CellCharacter(cell));
  // After the last column a terminal waits to wrap: its cursor is then
  // nowhere a position can name, so the next output places it afresh.
  terminalColumn = column < kScreenColumns ? column + 1 : 0;
}

// --- The text mirror -------------------------------------------------------

void EndTextLine() {
  Sink().LineEnd();
  textLineOpen = false;
}

bool BlankCharacter(unsigned char character) { return character == ' ' || character == 0; }

// The row's length without its trailing blanks.
int VisibleLength(int row) {
  int length = kScreenColumns;
  while (length > 0 && BlankCharacter(CellCharacter(screen.Cell(length, row)))) --length;
  return length;
}

// Rows written straight into screen memory are sent whole, from the first
// touched row to the last one that is not blank.
void SendPendingRows() {
  if (pendingFirstRow == 0) return;
  const int first = pendingFirstRow;
  int last = pendingLastRow;
  pendingFirstRow = pendingLastRow = 0;
  while (last >= first && VisibleLength(last) == 0) --last;
  if (last < first) return;
  if (textLineOpen) EndTextLine();
  for (int row = first; row <= last; ++row) {
    const int length = VisibleLength(row);
    for (int column = 1; column <= length; ++column) Sink().Glyph(CellCharacter(screen.Cell(column, row)));
    EndTextLine();
  }
}

// One line end wherever the model wraps or gets a line feed; CR, BS and BEL
// have no form in plain text.
void MirrorCharAsText(unsigned char character) {
  switch (character) {
    case '\a':
    case '\b':
    case '\r':
      return;
    case '\n':
      SendPendingRows();
      EndTextLine();
      return;
    default:
      break;
  }
  SendPendingRows();
  Sink().Glyph(character);
  textLineOpen = true;
  if (screen.Column() == kScreenColumns) EndTextLine();
}

void MirrorChar(unsigned char character) {
  if (OnTerminal())
    MirrorCharOnTerminal(character);
  else if (mirrorMode == MirrorMode::kText)
    MirrorCharAsText(character);
}

// Writes one character to the mirror and the model; no Ctrl-Break check.
void PutChar(unsigned char character) {
  MirrorChar(character);
  screen.Write(character);
}

void ResetMirrorState() {
  if (mirrorMode != MirrorMode::kNone) Sink().Discard();
  // The terminal's cursor is taken to be where the model's starts, so that
  // output before the first positioning follows on from the shell's line.
  terminalAttribute = -1;
  terminalColumn = 1;
  terminalRow = 1;
  pendingFirstRow = pendingLastRow = 0;
  textLineOpen = false;
}

void ResetModel() {
  screen.Clear(kInitialAttribute);
  screen.SetAttribute(kInitialAttribute);
}

// What a Ctrl-Break taken at a write does (SetBreakEnding); kept across
// ResetScreen, as the handler it goes with stays installed.
void (*breakEnding)() = nullptr;

}  // namespace

MirrorMode DetectMirrorMode() {
  if (!StandardOutputIsTerminal() || GetEnv("TERM") == "dumb") return MirrorMode::kText;
  return GetEnv("NO_COLOR").empty() ? MirrorMode::kTerminal : MirrorMode::kTerminalPlain;
}

void InitScreen(MirrorMode mode) {
  if (mirrorMode != MirrorMode::kNone) Sink().Flush();
  ResetModel();
  ResetMirrorState();
  mirrorMode = mode;
}

void CaptureMirror(std::string* sink) {
  if (mirrorMode != MirrorMode::kNone) Sink().Flush();
  captureSink = sink;
  captureVt.SendTo(sink);
}

void ClearScreen() {
  if (OnTerminal()) {
    SetTerminalColours(screen.Attribute());
    Sink().Clear();
    terminalColumn = 0;  // the clear leaves the cursor where it was
  } else if (mirrorMode == MirrorMode::kText) {
    SendPendingRows();  // what was shown stays shown in the text
  }
  screen.Clear(screen.Attribute());
}

void MoveCursor(int column, int row) {
  screen.MoveCursor(column, row);
}

int CursorColumn() { return screen.Column(); }

int CursorRow() { return screen.Row(); }

uint8_t TextAttribute() { return screen.Attribute(); }

void SetTextAttribute(uint8_t attribute) { screen.SetAttribute(attribute); }

void SetBreakEnding(void (*ending)()) { breakEnding = ending; }

void WriteChar(unsigned char c) {
  if (TakeBreak() && breakEnding != nullptr) breakEnding();
  PutChar(c);
}

void WriteChars(std::string_view text) {
  for (char c : text) WriteChar(static_cast<unsigned char>(c));
}

uint16_t ScreenCell(int column, int row) { return screen.Cell(column, row); }

uint16_t ReadScreenMemory(int index) {
  if (index < 0 || index >= kScreenCells) return 0;
  return screen.Cell(index % kScreenColumns + 1, index / kScreenColumns + 1);
}

void WriteScreenMemory(int index, uint16_t cell) {
  if (index < 0 || index >= kScreenCells) return;
  screen.SetCell(index, cell);
  if (OnTerminal()) {
    MirrorCellOnTerminal(index, cell);
  } else if (mirrorMode == MirrorMode::kText) {
    const int row = index / kScreenColumns + 1;
    if (pendingFirstRow == 0 || row < pendingFirstRow) pendingFirstRow = row;
    if (row > pendingLastRow) pendingLastRow = row;
  }
}

std::string ScreenRowText(int row) {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text.push_back(static_cast<char>(CellCharacter(screen.Cell(column, row))));
  return text;
}

void FlushScreen() {
  if (mirrorMode == MirrorMode::kText) SendPendingRows();
  if (mirrorMode != MirrorMode::kNone) Sink().Flush();
}

void FinishScreen() {
  if (OnTerminal()) {
    PlaceTerminalCursor(screen.Column(), screen.Row());
    if (mirrorMode == MirrorMode::kTerminal) {
      Sink().ResetColours();
      terminalAttribute = -1;
    }
  } else if (mirrorMode == MirrorMode::kText) {
    SendPendingRows();
  }
  if (mirrorMode != MirrorMode::kNone) Sink().Flush();
}

void ResetScreen() {
  ResetModel();
  ResetMirrorState();
  mirrorMode = MirrorMode::kNone;
  captureSink = nullptr;
}

}  // namespace kavel
