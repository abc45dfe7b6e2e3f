#pragma once
// Keys and tokens are overwritten before their memory is given back.
#include <string>

namespace voxantra {

// Overwrites every byte the string owns (its whole capacity, so a short string's inline buffer too) and empties it.
void wipe_secret(std::string& secret);

}  // namespace voxantra
