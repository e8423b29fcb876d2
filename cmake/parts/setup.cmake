# brindlewick-setup, the installer and uninstaller (src/setup/, entry src/bin/setup_main.cpp). It
# links only what it calls from bw_core; --as-needed keeps the libraries of the rest (WebKit,
# Vulkan, PulseAudio...) out of its dependencies.
# The install record names the maker's site (BW_SITE_URL, the services' build setting) as the
# product's web site; empty when the build names none.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/setup/install_steps.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_SITE_URL="${BW_SITE_URL}")

add_executable(brindlewick-setup ${CMAKE_SOURCE_DIR}/src/bin/setup_main.cpp)
target_link_libraries(brindlewick-setup PRIVATE bw_core)
target_link_options(brindlewick-setup PRIVATE -Wl,--as-needed)

# The release's step: appends the bundle to a copy of the installer.
add_executable(bw_make_bundle ${CMAKE_SOURCE_DIR}/tools/make_bundle.cpp)
target_link_libraries(bw_make_bundle PRIVATE bw_core)
target_link_options(bw_make_bundle PRIVATE -Wl,--as-needed)

# The notices file an install carries: the licences of what the program embeds or links
# statically (the pages' packages and font, the JSON library, the shader compiler).
set(BW_NOTICE_SOURCES
  "Preact|${CMAKE_SOURCE_DIR}/web/node_modules/preact/LICENSE"
  "htm|${CMAKE_SOURCE_DIR}/web/node_modules/htm/LICENSE"
  "Lucide icons|${CMAKE_SOURCE_DIR}/web/node_modules/lucide-static/LICENSE"
  "Bodoni Moda (font)|${CMAKE_SOURCE_DIR}/web/node_modules/@fontsource/bodoni-moda/LICENSE"
  "JSON for Modern C++|/usr/share/doc/nlohmann-json3-dev/copyright"
  "shaderc|/usr/share/doc/libshaderc-dev/copyright"
  "glslang|/usr/share/doc/glslang-dev/copyright"
  "SPIRV-Tools|/usr/share/doc/spirv-tools/copyright")
set(BW_NOTICES ${CMAKE_BINARY_DIR}/dist/ThirdPartyNotices.txt)
set(bw_notice_files)
foreach(entry IN LISTS BW_NOTICE_SOURCES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 1 file)
  list(APPEND bw_notice_files ${file})
endforeach()
# The items go as arguments of their own after "--": a list in one -D value reaches the script
# with its separators still escaped, as one item.
add_custom_command(
  OUTPUT ${BW_NOTICES}
  COMMAND ${CMAKE_COMMAND} -DOUT=${BW_NOTICES} -P ${CMAKE_SOURCE_DIR}/cmake/notices.cmake
          -- ${BW_NOTICE_SOURCES}
  DEPENDS ${bw_notice_files} ${CMAKE_SOURCE_DIR}/cmake/notices.cmake
  COMMENT "Collecting the third-party notices"
  VERBATIM)

# dist/brindlewick-setup: the installer users download, made from the program and the installer
# without their debug information (the program keeps the symbols its page module resolves).
set(BW_INSTALLER ${CMAKE_BINARY_DIR}/dist/brindlewick-setup)
set(bw_stage ${CMAKE_BINARY_DIR}/dist-stage)
add_custom_command(
  OUTPUT ${BW_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bw_stage}
  COMMAND ${CMAKE_STRIP} -o ${bw_stage}/brindlewick $<TARGET_FILE:brindlewick>
  COMMAND ${CMAKE_STRIP} -o ${bw_stage}/brindlewick-setup $<TARGET_FILE:brindlewick-setup>
  COMMAND bw_make_bundle ${bw_stage}/brindlewick-setup ${bw_stage}/brindlewick ${BW_NOTICES}
          ${bw_stage}/brindlewick-setup ${PROJECT_VERSION} ${BW_INSTALLER}
  DEPENDS brindlewick brindlewick-setup bw_make_bundle ${BW_NOTICES}
  COMMENT "Making the installer dist/brindlewick-setup"
  VERBATIM)
add_custom_target(brindlewick_installer ALL DEPENDS ${BW_INSTALLER})

# The setup window's two pictures, committed and carried in the installer; the program that drew
# them is built so that it keeps compiling (run it by hand to redraw them).
set(BW_SETUP_ART ${CMAKE_SOURCE_DIR}/src/setup/art)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/setup/setup_images.cpp PROPERTIES
  COMPILE_DEFINITIONS "BW_SETUP_HEADER_PNG=\"${BW_SETUP_ART}/header.png\";BW_SETUP_EMBLEM_PNG=\"${BW_SETUP_ART}/emblem.png\""
  OBJECT_DEPENDS "${BW_SETUP_ART}/header.png;${BW_SETUP_ART}/emblem.png")
add_executable(bw_setup_artwork ${CMAKE_SOURCE_DIR}/tools/setup_artwork.cpp)
target_link_libraries(bw_setup_artwork PRIVATE PkgConfig::GTK)
