// PLACEHOLDER
#include "mkboard/boardwriter.h"
