# Fuzz targets for the readers of outside JSON (fuzz/*_fuzz.cpp), built with libFuzzer, ASan and
# UBSan in a build folder of their own; never part of the ordinary build:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBW_FUZZ=ON -DBUILD_TESTING=OFF
#   taskset -c 2-7 cmake --build build-fuzz -j 3 --target bw_fuzz
#   taskset -c 2-7 build-fuzz/fuzz/sync_answer_fuzz -runs=100000
# The readers live in the layers below effects, so only those are built again with the
# sanitizers.
option(BW_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)
if(NOT BW_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BW_FUZZ needs clang (CC=clang CXX=clang++): libFuzzer is part of it")
endif()

set(bw_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
set(bw_fuzz_sources)
foreach(dir base settings sync updater history theater_stats random)
  file(GLOB_RECURSE part CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND bw_fuzz_sources ${part})
endforeach()
# The catalogues l10n.cmake generates (that part is read after this one).
add_library(bw_fuzz_core STATIC ${bw_fuzz_sources} ${CMAKE_BINARY_DIR}/generated/l10n_document.cpp
  ${CMAKE_BINARY_DIR}/generated/setup_l10n_document.cpp)
target_include_directories(bw_fuzz_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/generated)
target_compile_options(bw_fuzz_core PUBLIC ${bw_fuzz_flags} -fsanitize=fuzzer-no-link)
target_link_options(bw_fuzz_core PUBLIC ${bw_fuzz_flags})
target_link_libraries(bw_fuzz_core PUBLIC Threads::Threads nlohmann_json::nlohmann_json
  OpenSSL::Crypto CURL::libcurl PNG::PNG ZLIB::ZLIB PkgConfig::XCB PkgConfig::GTK
  PkgConfig::APPINDICATOR PkgConfig::PULSE PkgConfig::VULKAN PkgConfig::FREETYPE
  PkgConfig::SECRET)

add_custom_target(bw_fuzz)
file(GLOB bw_fuzz_targets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src IN LISTS bw_fuzz_targets)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE bw_fuzz_core)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(bw_fuzz ${name})
endforeach()
