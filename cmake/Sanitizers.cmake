# -DVOX_SANITIZE=asan  -> AddressSanitizer + UndefinedBehaviorSanitizer
# -DVOX_SANITIZE=tsan  -> ThreadSanitizer
# Both compile at -O1 (it follows the build type's -O3 on the command line, so it wins): the usual level for
# instrumented code, about half the compile time, and reports whose stacks match the source.
string(TOLOWER "${VOX_SANITIZE}" _vox_san)
if(_vox_san STREQUAL "asan")
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(_vox_san STREQUAL "tsan")
  add_compile_options(-O1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT _vox_san STREQUAL "off")
  message(FATAL_ERROR "VOX_SANITIZE must be OFF, asan or tsan (got ${VOX_SANITIZE})")
endif()
