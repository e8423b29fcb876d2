# Sound synthesis must be bit-for-bit repeatable: never let the compiler fuse a*b+c into one
# rounding, whatever -march a build later adds.
# The seeded generator they draw from is held to the same rule.
file(GLOB_RECURSE BW_AUDIO_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/audio/*.cpp)
set_source_files_properties(${BW_AUDIO_SOURCES} ${CMAKE_SOURCE_DIR}/src/base/rng.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
