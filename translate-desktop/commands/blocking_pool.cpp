#include "commands/blocking_pool.h"

namespace voxantra {

boost::asio::thread_pool& blocking_pool() {
  // Created on first use; a process that never captures never starts its threads.
  static boost::asio::thread_pool pool(4);  // a region capture may hold one thread while the learner drags
  return pool;
}

}  // namespace voxantra
