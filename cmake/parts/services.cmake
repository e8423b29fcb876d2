# The maker's online service and support address are the packager's to set; a build without
# them sends no feedback and offers no e-mail channel.
set(BW_SERVICE_HOST "" CACHE STRING "Host of the online service (feedback), without scheme")
set(BW_SUPPORT_EMAIL "" CACHE STRING "Support e-mail address the feedback page composes to")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/ui/feedback_config.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_SERVICE_HOST="${BW_SERVICE_HOST}" BW_SUPPORT_EMAIL="${BW_SUPPORT_EMAIL}")
# The maker's site: the theater's share links and the pages' links point there.
set(BW_SITE_URL "https://brindlewick.app" CACHE STRING "The maker's site, an https origin")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/shell/theater_host.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BW_SITE_URL="${BW_SITE_URL}")
