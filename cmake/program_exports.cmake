# Writes the program's dynamic list
# (cmake -DNM=<nm> -DMODULE=<page module> -DARCHIVE=<bw_core archive> -DOUT=<list> -P ...): every
# name of the page module's dynamic symbol table that the program's code defines. The module binds
# to the program's functions and data by those names, as it would with every symbol exported,
# while the program exports a few dozen names instead of some ten thousand, whose tables the
# dynamic linker would read for every library it loads.
function(bw_symbol_table out file)
  execute_process(COMMAND ${NM} ${ARGN} --format=posix ${file}
    OUTPUT_VARIABLE table RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not read the symbols of ${file}: ${err}")
  endif()
  set(${out} "\n${table}" PARENT_SCOPE)
endfunction()

bw_symbol_table(module ${MODULE} -D)
bw_symbol_table(program ${ARCHIVE} --defined-only)
string(REGEX MATCHALL "\n[^@ \n]+" names "${module}")
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name IN LISTS names)
  # "name type value size", one line a symbol
  string(FIND "${program}" "${name} " at)
  if(at GREATER -1)
    string(STRIP "${name}" name)
    string(APPEND text "  \"${name}\";\n")
  endif()
endforeach()
string(APPEND text "};\n")
file(WRITE ${OUT} "${text}")
