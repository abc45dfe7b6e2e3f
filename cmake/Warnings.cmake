# Warnings every target of ours gets; third-party headers come in as SYSTEM.
add_library(vox_warnings INTERFACE)
target_compile_options(vox_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)

# Off by default so that a build with another compiler (whose new warnings we have not seen) still gives a program;
# scripts/test.sh, which CI runs, turns it on so that no warning of GCC 12 lands.
option(VOX_WERROR "Treat the warnings of our own targets as errors" OFF)
if(VOX_WERROR)
  target_compile_options(vox_warnings INTERFACE -Werror)
endif()
