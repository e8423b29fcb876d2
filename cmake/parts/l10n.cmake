# The localisation catalogue: locales/<code>.json (English source string -> translation) are
# checked and combined into one compact document, embedded into bw_core as a byte array; the
# installer's catalogue is a second document cut from the same tables by locales/setup-keys.txt.
add_executable(bw_l10n_embed ${CMAKE_SOURCE_DIR}/tools/l10n_embed.cpp)
target_link_libraries(bw_l10n_embed PRIVATE nlohmann_json::nlohmann_json)

file(GLOB BW_LOCALE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/locales/*.json)
list(SORT BW_LOCALE_FILES)
set(BW_SETUP_KEYS ${CMAKE_SOURCE_DIR}/locales/setup-keys.txt)
set(BW_L10N_DOCUMENT_CPP ${CMAKE_BINARY_DIR}/generated/l10n_document.cpp)
set(BW_SETUP_L10N_DOCUMENT_CPP ${CMAKE_BINARY_DIR}/generated/setup_l10n_document.cpp)
add_custom_command(
  OUTPUT ${BW_L10N_DOCUMENT_CPP} ${BW_SETUP_L10N_DOCUMENT_CPP}
  COMMAND bw_l10n_embed ${BW_L10N_DOCUMENT_CPP} ${BW_LOCALE_FILES}
          --setup ${BW_SETUP_L10N_DOCUMENT_CPP} ${BW_SETUP_KEYS}
  DEPENDS bw_l10n_embed ${BW_LOCALE_FILES} ${BW_SETUP_KEYS}
  COMMENT "Embedding the localisation catalogues"
  VERBATIM)
target_sources(bw_core PRIVATE ${BW_L10N_DOCUMENT_CPP} ${BW_SETUP_L10N_DOCUMENT_CPP})
