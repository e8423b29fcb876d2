# The effect and layer shaders are kept as .hlsl files and embedded as string views; see
# cmake/embed_shaders.cmake for the include rule.
file(GLOB BW_SHADER_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shaders/*.hlsl)
set(BW_SHADER_OUT ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${BW_SHADER_OUT})
add_custom_command(
  OUTPUT ${BW_SHADER_OUT}/shader_sources.cpp ${BW_SHADER_OUT}/shader_sources.h
  COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${CMAKE_SOURCE_DIR}/shaders -DOUT_DIR=${BW_SHADER_OUT}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_shaders.cmake
  DEPENDS ${BW_SHADER_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_shaders.cmake
  COMMENT "Embedding the HLSL shaders"
  VERBATIM)
target_sources(bw_core PRIVATE ${BW_SHADER_OUT}/shader_sources.cpp ${BW_SHADER_OUT}/shader_sources.h)
# The effects' files that include the header are compiled in bw_exact.
target_sources(bw_exact PRIVATE ${BW_SHADER_OUT}/shader_sources.h)

# The CPU reference of the shader hashes must round every step the way the shaders do, as the
# effects' code does (bw_exact): no fused a*b+c.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/hash_test.cpp
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
