#include "pitch_shifter.h"
