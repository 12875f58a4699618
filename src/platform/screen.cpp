// PLACEHOLDER: replaced by the real implementation.
#include "platform/screen.h"
namespace kavel {
static uint16_t cells[kScreenCells];
static int col = 1, row = 1;
static uint8_t attr = kInitialAttribute;
MirrorMode DetectMirrorMode() { return MirrorMode::kText; }
void InitScreen(MirrorMode) {}
void CaptureMirror(std::string*) {}
void ClearScreen() {}
void GotoXY(int c, int r) { col = c; row = r; }
int CursorColumn() { return col; }
int CursorRow() { return row; }
uint8_t TextAttribute() { return attr; }
void SetTextAttribute(uint8_t a) { attr = a & 0x7F; }
void WriteChar(unsigned char) {}
void WriteChars(std::string_view t) { for (char c : t) WriteChar(static_cast<unsigned char>(c)); }
uint16_t ScreenCell(int c, int r) { return cells[(r - 1) * 80 + c - 1]; }
uint16_t ReadScreenMemory(int i) { return cells[i]; }
void WriteScreenMemory(int i, uint16_t c) { cells[i] = c; }
std::string ScreenRowText(int) { return std::string(80, ' '); }
void FlushScreen() {}
void FinishScreen() {}
char32_t Cp437ToUnicode(unsigned char c) { return c; }
void AppendCp437AsUtf8(std::string& out, unsigned char c) { out.push_back(static_cast<char>(c)); }
void ResetScreen() {}
}  // namespace kavel
