# The pages' files are embedded into the program: a Node step stages web/ together with the
# generated modules, the vendor copies from node_modules and the language files from locales/,
# bundles each page into one module (esbuild, from node_modules), then a small host tool writes
# that folder out as the sorted asset table.
set(BW_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(BW_WEB_STAGE ${CMAKE_BINARY_DIR}/web-assets)
set(BW_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/ui/asset_table.cpp)

find_program(BW_NODE node REQUIRED)
# Configuring neither reaches the network nor writes into the source tree: the pinned packages are
# installed by the set-up step (scripts/dev.sh setup, or npm ci in web/).
set(BW_WEB_MODULES ${BW_WEB_DIR}/node_modules)
if(NOT EXISTS ${BW_WEB_MODULES}/.package-lock.json OR NOT EXISTS ${BW_WEB_MODULES}/esbuild/package.json)
  message(FATAL_ERROR "web/node_modules is missing or out of date: run `scripts/dev.sh setup` (or `npm ci` in web/) "
                      "before configuring")
endif()

file(GLOB_RECURSE BW_WEB_INPUTS CONFIGURE_DEPENDS
  ${BW_WEB_DIR}/index.html ${BW_WEB_DIR}/src/* ${BW_WEB_DIR}/styles/* ${BW_WEB_DIR}/gen/*
  ${BW_WEB_DIR}/tools/*)
file(GLOB BW_LOCALE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/locales/*.json)
# A file removed from the inputs must restage too: the list itself is an input, rewritten only when
# it changes.
string(JOIN "\n" bw_web_input_list ${BW_WEB_INPUTS} ${BW_LOCALE_FILES})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/web-inputs.txt CONTENT "${bw_web_input_list}\n" @ONLY)

set(BW_WEB_PACKAGE_FILES
  ${BW_WEB_DIR}/package-lock.json
  ${BW_WEB_MODULES}/preact/dist/preact.module.js
  ${BW_WEB_MODULES}/preact/hooks/dist/hooks.module.js
  ${BW_WEB_MODULES}/htm/dist/htm.module.js
  ${BW_WEB_MODULES}/esbuild/package.json
  ${BW_WEB_MODULES}/lucide-static/icon-nodes.json
  ${BW_WEB_MODULES}/@fontsource/bodoni-moda/files/bodoni-moda-latin-700-normal.woff2)

add_custom_command(
  OUTPUT ${BW_WEB_STAGE}.stamp
  COMMAND ${CMAKE_COMMAND} -E env BW_SITE_URL=${BW_SITE_URL}
          ${BW_NODE} ${BW_WEB_DIR}/tools/build.mjs --out ${BW_WEB_STAGE}
          --locales ${CMAKE_SOURCE_DIR}/locales
  COMMAND ${CMAKE_COMMAND} -E touch ${BW_WEB_STAGE}.stamp
  DEPENDS ${CMAKE_BINARY_DIR}/web-inputs.txt ${BW_WEB_INPUTS} ${BW_LOCALE_FILES} ${BW_WEB_PACKAGE_FILES}
  COMMENT "Staging the pages' files"
  VERBATIM)

# It writes its file through the program's one module for file changes, the same objects the
# program's library holds: the library needs the table it makes.
add_executable(bw_embed_assets ${CMAKE_SOURCE_DIR}/src/bin/embed_assets.cpp)
target_link_libraries(bw_embed_assets PRIVATE bw_file_modules)

add_custom_command(
  OUTPUT ${BW_ASSET_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/ui
  COMMAND bw_embed_assets ${BW_WEB_STAGE} ${BW_ASSET_TABLE}
  DEPENDS bw_embed_assets ${BW_WEB_STAGE}.stamp
  COMMENT "Embedding the pages' files"
  VERBATIM)
target_sources(bw_core PRIVATE ${BW_ASSET_TABLE})

# Front-end tests against the staged files, with a stand-in for the host: headless Chromium, and for
# what a page says without drawing it, a DOM without a browser (web/tests/support/dom.mjs).
find_program(BW_CHROMIUM chromium PATHS /usr/bin)
if(BUILD_TESTING AND BW_CHROMIUM)
  # One test a file, so that CTest spreads them over the cores between the others; among the
  # longer tests, they start early.
  file(GLOB BW_WEB_TESTS CONFIGURE_DEPENDS ${BW_WEB_DIR}/tests/*.test.mjs)
  foreach(file IN LISTS BW_WEB_TESTS)
    get_filename_component(name ${file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" name ${name})
    add_test(NAME web_frontend.${name} COMMAND ${BW_NODE} --test ${file})
    set_tests_properties(web_frontend.${name} PROPERTIES TIMEOUT 600 COST 50
      ENVIRONMENT "BW_WEB_ASSETS=${BW_WEB_STAGE};BW_CHROMIUM=${BW_CHROMIUM};BW_SHOT_DIR=${CMAKE_BINARY_DIR}/web-shots")
  endforeach()
endif()
