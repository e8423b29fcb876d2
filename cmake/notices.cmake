# Writes OUT from SOURCES, a list of "Name|licence file" items: each licence under its name.
set(text "Brindlewick includes the following third-party software.\n")
foreach(entry IN LISTS SOURCES)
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
