#include "voice_chain.h"
