/*
 * Keeps one call's deadline and prompt flag under a single mutex, so a thread waiting on the
 * deadline never sees a half-made change.
 */
#include "settings/secret_store.h"

namespace voxantra {

SecretDeadline SecretCallLimit::deadline() const {
  std::lock_guard lock(mutex_);
  return deadline_;
}

SecretStoreError SecretCallLimit::timed_out() const {
  std::lock_guard lock(mutex_);
  // Chosen by the prompt flag alone; whether the deadline has passed is not checked.
  return prompt_open_ ? SecretStoreError::prompt_timed_out(limits_.prompt)
                      : SecretStoreError::timed_out(limits_.service_answer);
}

void SecretCallLimit::start() {
  std::lock_guard lock(mutex_);
  deadline_ = std::chrono::steady_clock::now() + limits_.service_answer;
}

void SecretCallLimit::prompt_opened() {
  std::lock_guard lock(mutex_);
  prompt_open_ = true;
  deadline_ = std::chrono::steady_clock::now() + limits_.prompt;
}

void SecretCallLimit::prompt_closed() {
  std::lock_guard lock(mutex_);
  prompt_open_ = false;
  // A full new limit, not the remainder: by default 5000 ms from now, however long the prompt
  // took.
  deadline_ = std::chrono::steady_clock::now() + limits_.service_answer;
}

}  // namespace voxantra
