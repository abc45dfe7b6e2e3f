# vox_add_test(NAME <target> LABEL <label> SOURCES <files...> LIBS <libs...>)
# Builds one GoogleTest executable and registers its tests with CTest under the label. Each label gets a target
# tests_<label> that builds only its test executables (the sanitizer passes build no more than they run).
find_package(GTest REQUIRED)
include(GoogleTest)

function(vox_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main vox_warnings)
  # Tests over the core library share one precompiled header (cmake/BuildSpeed.cmake).
  set(_over_core translate_core translate_desktop vox_app_under_test live_testing http_testing relay_testing stt_testing
      capture_testing)
  foreach(_lib IN LISTS T_LIBS)
    if(VOX_PCH AND _lib IN_LIST _over_core)
      target_compile_options(${T_NAME} PRIVATE -pthread)
      target_precompile_headers(${T_NAME} REUSE_FROM vox_test_pch)
      break()
    endif()
  endforeach()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  if(NOT TARGET tests_${T_LABEL})
    add_custom_target(tests_${T_LABEL})
  endif()
  add_dependencies(tests_${T_LABEL} ${T_NAME})
endfunction()
