# Writes OUT from the arguments after "--", each "Name|licence file": each licence under its name.
set(items)
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND items "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT items)
  message(FATAL_ERROR "notices.cmake: no \"Name|licence file\" items after --")
endif()

set(text "Brindlewick includes the following third-party software.\n")
foreach(entry IN LISTS items)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  file(READ "${file}" licence)
  string(APPEND text "\n==============================================================================\n"
                     "${name}\n"
                     "==============================================================================\n\n"
                     "${licence}")
endforeach()
file(WRITE "${OUT}" "${text}")
