// pelorvan: writes a Telegard board's top-users bulletins.
#include "driver/driver.h"

int main(int argc, char** argv) { kavel::RunPelorvan(argc, argv); }
