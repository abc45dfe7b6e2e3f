# Warnings every target of ours gets; third-party headers come in as SYSTEM.
add_library(vox_warnings INTERFACE)
target_compile_options(vox_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
