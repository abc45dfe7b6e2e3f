#pragma once
// One running copy per profile. Two copies on one profile share its web data folder and lose each other's
// web-storage writes, so the first copy holds a lock in that folder and the profile's own application name on the
// session bus; a later start on the same profile asks the first copy to raise its window and ends. Copies on other
// profiles (other data folders) run side by side.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace voxantra {

// What the first copy holds until its loop has ended (lock and bus name go with it).
class ProfileHold {
 public:
  virtual ~ProfileHold() = default;
};

struct ProfileClaim {
  enum class Kind {
    First,           // this copy runs; `hold` keeps the profile
    RaisedTheFirst,  // another copy runs and was asked to raise its window
    HeldByAnother,   // another copy holds the profile and could not be asked (not on this session bus)
  };
  Kind kind = Kind::First;
  std::unique_ptr<ProfileHold> hold;
  std::string message;  // for a later start: what it tells the user
};

inline constexpr const char* kProfileLockFile = "voxantra.lock";
// How long a later start waits for a copy that is ending (a restart, an update starting its successor) to let go
// of the profile before it leaves the profile to that copy.
inline constexpr std::chrono::seconds kProfileHandoverLimit{5};

// Claims the profile whose web data live in `data_dir` (created when missing). In the first copy, `raise` runs on
// the main loop whenever a later start asks for the window.
ProfileClaim claim_profile(const std::filesystem::path& data_dir, std::function<void()> raise);

// The profile's application name on the session bus, made from its data folder.
std::string profile_application_id(const std::filesystem::path& data_dir);

}  // namespace voxantra
