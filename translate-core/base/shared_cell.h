#pragma once
// Shared<T>: a reference-counted value behind its own mutex. Copies share the value. A holder that leaves its lock
// by an exception poisons the cell: the next user fails fatally instead of reading a half-updated value. The cell
// counts its writes (every set and every lock, which may write), so a reader can tell without the lock that the
// value has not changed since it last looked.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

namespace voxantra {

template <class T>
class Shared {
  struct Cell;  // declared before Guard names it (clang requires it)

 public:
  class Guard {
   public:
    explicit Guard(typename Shared::Cell& cell, bool writes = true)
        : cell_(cell), lock_(cell.mutex), exceptions_(std::uncaught_exceptions()), writes_(writes) {
      if (cell_.poisoned) {
        std::fputs("fatal: a shared state part was left inconsistent by a failed holder (PoisonError)\n", stderr);
        std::abort();
      }
    }
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) cell_.poisoned = true;
      if (writes_) cell_.writes.fetch_add(1, std::memory_order_release);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    T& operator*() { return cell_.value; }
    T* operator->() { return &cell_.value; }

   private:
    typename Shared::Cell& cell_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
    bool writes_;
  };

  Shared() : cell_(std::make_shared<Cell>()) {}
  explicit Shared(T value) : cell_(std::make_shared<Cell>(std::move(value))) {}

  Guard lock() const { return Guard(*cell_); }
  // A copy of the value, taken under the lock.
  T get() const {
    Guard g(*cell_, false);
    return *g;
  }
  void set(T value) const {
    auto g = lock();
    *g = std::move(value);
  }
  // How many times the value may have been written so far. Read it before the value: a write in between shows as
  // a later count.
  std::uint64_t writes() const { return cell_->writes.load(std::memory_order_acquire); }

 private:
  struct Cell {
    Cell() = default;
    explicit Cell(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value{};
    bool poisoned = false;
    std::atomic<std::uint64_t> writes{0};
  };
  std::shared_ptr<Cell> cell_;
};

// A shared atomic flag (sequentially consistent loads and stores).
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace voxantra
