# The maker's online service and support address are the packager's to set; a build without
# them sends no feedback and offers no e-mail channel.
set(BW_SERVICE_HOST "" CACHE STRING "Host of the online service (feedback), without scheme")
set(BW_SUPPORT_EMAIL "" CACHE STRING "Support e-mail address the feedback page composes to")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/ui/feedback_config.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_SERVICE_HOST="${BW_SERVICE_HOST}" BW_SUPPORT_EMAIL="${BW_SUPPORT_EMAIL}")

# Release manifests are signed with the publisher's Ed25519 key: the program is built with its id
# (2 characters) and its public key (32 bytes as 44 characters of padded standard base64). The
# private key never enters the repository. A packager sets both; a build with tests and no key
# verifies with a test pair made here (its private half stays in the build folder, so the
# end-to-end tests can sign), and a build with neither offers no updates.
set(BW_UPDATE_KID "" CACHE STRING "Key id of the update signing key (2 ASCII characters)")
set(BW_UPDATE_PUBKEY "" CACHE STRING
  "Ed25519 public key of the update signing key, 44 characters of padded standard base64")
set(BW_DOWNLOAD_HOST "" CACHE STRING
  "Host of the update manifests, changelogs and downloads, without scheme")

set(bw_update_kid "${BW_UPDATE_KID}")
string(STRIP "${BW_UPDATE_PUBKEY}" bw_update_pubkey)
if(bw_update_kid STREQUAL "" AND NOT bw_update_pubkey STREQUAL "")
  message(FATAL_ERROR "BW_UPDATE_PUBKEY is set but BW_UPDATE_KID is empty; set both or neither")
elseif(bw_update_pubkey STREQUAL "" AND NOT bw_update_kid STREQUAL "")
  message(FATAL_ERROR "BW_UPDATE_KID is set but BW_UPDATE_PUBKEY is empty; set both or neither")
endif()

if(bw_update_pubkey STREQUAL "" AND BUILD_TESTING)
  set(BW_UPDATE_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/update-test-key)
  set(bw_test_private ${BW_UPDATE_TEST_KEY_DIR}/private.pem)
  find_program(BW_OPENSSL openssl REQUIRED)
  if(NOT EXISTS ${bw_test_private})
    file(MAKE_DIRECTORY ${BW_UPDATE_TEST_KEY_DIR})
    file(CHMOD ${BW_UPDATE_TEST_KEY_DIR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND ${BW_OPENSSL} genpkey -algorithm ed25519 -out ${bw_test_private}
      RESULT_VARIABLE bw_rc ERROR_VARIABLE bw_err)
    if(NOT bw_rc EQUAL 0)
      message(FATAL_ERROR "Could not make the update test key pair: ${bw_err}")
    endif()
  endif()
  execute_process(COMMAND ${BW_OPENSSL} pkey -in ${bw_test_private} -pubout
    RESULT_VARIABLE bw_rc OUTPUT_VARIABLE bw_pem ERROR_VARIABLE bw_err)
  # The PEM body is the key's DER form: a fixed 12-byte Ed25519 prefix (16 base64 characters),
  # then the 32 key bytes, already in the padded standard base64 the program reads.
  if(NOT bw_rc EQUAL 0 OR NOT bw_pem MATCHES "MCowBQYDK2VwAyEA([A-Za-z0-9+/]+=)")
    message(FATAL_ERROR "Could not read the update test key ${bw_test_private}: ${bw_err}")
  endif()
  set(bw_update_pubkey "${CMAKE_MATCH_1}")
  set(bw_update_kid "tk")
  # A pair removed from the build folder is made again, with the program's key to match.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bw_test_private})
  message(STATUS "BW_UPDATE_PUBKEY is empty: this test build verifies updates with the test key "
    "pair in ${BW_UPDATE_TEST_KEY_DIR} (kid \"${bw_update_kid}\"); never ship it")
endif()

if(NOT bw_update_pubkey STREQUAL "")
  string(LENGTH "${bw_update_kid}" bw_kid_length)
  if(NOT bw_kid_length EQUAL 2 OR NOT bw_update_kid MATCHES "^[!-~]+$"
     OR bw_update_kid MATCHES "[\";\\]")
    message(FATAL_ERROR "BW_UPDATE_KID must be 2 printable ASCII characters other than quote, "
      "semicolon and backslash: \"${bw_update_kid}\"")
  endif()
  # 32 bytes leave the last character's two low bits unused; strict decoding wants them zero.
  string(LENGTH "${bw_update_pubkey}" bw_key_length)
  if(NOT bw_key_length EQUAL 44
     OR NOT bw_update_pubkey MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "BW_UPDATE_PUBKEY must be an Ed25519 public key: 32 bytes written as 44 "
      "characters of standard base64 ending in \"=\": \"${bw_update_pubkey}\"")
  endif()
endif()
if(NOT BW_DOWNLOAD_HOST MATCHES "^([A-Za-z0-9.-]+(:[0-9]+)?)?$")
  message(FATAL_ERROR "BW_DOWNLOAD_HOST must be a host name, optionally with \":port\", without "
    "scheme or path: \"${BW_DOWNLOAD_HOST}\"")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/updater/update_config.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_UPDATE_KID="${bw_update_kid}" BW_UPDATE_PUBKEY="${bw_update_pubkey}"
  BW_DOWNLOAD_HOST="${BW_DOWNLOAD_HOST}")

# The maker's site: the theater's share links and the pages' links point there.
set(BW_SITE_URL "https://brindlewick.app" CACHE STRING "The maker's site, an https origin")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/shell/theater_host.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_SITE_URL="${BW_SITE_URL}")
