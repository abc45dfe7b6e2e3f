# What keeps a cold build short on a small machine: mold as the linker when it is installed, and (for the instrumented
# builds) precompiled headers for the library headers that most of our sources include (Asio's coroutine core, spdlog,
# GoogleTest). The plain build keeps them off: with Asio parsed first, GCC 12 gives flow warnings (maybe-uninitialized
# inside std::optional) on a few sources that compile clean without it, and that build treats warnings as errors.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" VOX_HAVE_MOLD)
if(VOX_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

option(VOX_PCH "Precompile the heavy library headers" OFF)

set(VOX_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <thread> <utility> <variant> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp>
  <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/use_awaitable.hpp>
  <spdlog/spdlog.h>)

# A library of ours that links translate_core gets its own precompiled header.
function(vox_precompile target)
  if(VOX_PCH)
    target_precompile_headers(${target} PRIVATE ${VOX_PCH_HEADERS})
  endif()
endfunction()

# Every test executable over translate_core shares one precompiled header, made once by this holder; its flags are
# the tests' own (position-independent executable code, -pthread), so the header fits every one of them.
if(VOX_PCH)
  add_executable(vox_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch_holder.cpp)
  target_link_libraries(vox_test_pch PRIVATE translate_core GTest::gtest GTest::gmock GTest::gtest_main vox_warnings)
  target_compile_options(vox_test_pch PRIVATE -pthread)
  target_precompile_headers(vox_test_pch PRIVATE ${VOX_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
endif()
