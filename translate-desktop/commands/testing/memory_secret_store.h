/*
 * Keeps secrets in one map behind a mutex. `open` hands out an entry that holds its name and a
 * share of the map, and the entry's methods take the lock for their whole work. Entries opened for
 * the same name therefore see each other's changes, and an entry stays usable after its store is
 * gone.
 */
#pragma once
// Test helper: a credential store in memory, for tests that do not exercise the desktop's Secret Service.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "settings/secret_store.h"

namespace voxantra::testing {

class MemorySecretStore final : public SecretStore {
 public:
  SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user,
                                                  std::shared_ptr<SecretCallLimit>) override {
    // The newline keeps pairs apart: without it ("ab", "c") and ("a", "bc") would both be "abc".
    // Opening adds nothing to the map, so a missing value shows only on get or delete.
    return std::unique_ptr<SecretEntry>(
        std::make_unique<Entry>(state_, std::string(service) + '\n' + std::string(user)));
  }

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, std::string> values;
  };
  class Entry final : public SecretEntry {
   public:
    Entry(std::shared_ptr<State> state, std::string name) : state_(std::move(state)), name_(std::move(name)) {}
    SecretResult<std::string> get_password() override {
      std::lock_guard lock(state_->mutex);
      auto it = state_->values.find(name_);
      if (it == state_->values.end()) return make_err(SecretStoreError::no_entry());
      return it->second;
    }
    SecretResult<Unit> set_password(std::string_view value) override {
      std::lock_guard lock(state_->mutex);
      state_->values[name_] = std::string(value);
      return ok_unit();
    }
    SecretResult<Unit> delete_credential() override {
      std::lock_guard lock(state_->mutex);
      // erase returns the number removed, so deleting twice fails the second time with no_entry.
      if (state_->values.erase(name_) == 0) return make_err(SecretStoreError::no_entry());
      return ok_unit();
    }

   private:
    std::shared_ptr<State> state_;
    std::string name_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace voxantra::testing
