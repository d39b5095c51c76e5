# Checks one manual page: man formats it without a warning, it carries the
# release version and its .TH the release date, every page it names under SEE
# ALSO exists, and, for a tool,
# every option the tool's --help names stands on the page and --version
# answers "NAME VERSION".
#   cmake -DPAGE=<built page> -DNAME=<tool> -DTOOL=<binary or empty> -DVERSION=<x.y.z> -DDATE=<yyyy-mm-dd>
#         -P check_page.cmake

set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 250)  # wide enough that no option is split over two lines
execute_process(COMMAND man --warnings -E UTF-8 -l ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE page_text ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE} (exit ${status}):\n${warnings}")
endif()
# Bold and underlined text may come as overstrikes: keep the last character of each.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" page_text "${page_text}")

if(NOT page_text MATCHES "talvorin ${VERSION}")
  message(FATAL_ERROR "${PAGE} does not name the version ${VERSION}:\n${page_text}")
endif()

if(NOT DATE MATCHES "^[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]$")
  message(FATAL_ERROR "no release date given (-DDATE=yyyy-mm-dd), got '${DATE}'")
endif()
file(STRINGS ${PAGE} title_line REGEX "^\\.TH ")
if(NOT title_line MATCHES "^\\.TH [^ ]+ 1 \"${DATE}\" ")
  message(FATAL_ERROR "${PAGE}: its .TH line '${title_line}' does not carry the release date ${DATE}")
endif()

# Every page SEE ALSO names (".BR name (section)" in the source) is there:
# one of ours beside it, or one installed.
get_filename_component(page_dir ${PAGE} DIRECTORY)
file(READ ${PAGE} page_source)
string(FIND "${page_source}" "\n.SH SEE ALSO" see_also)
if(see_also GREATER -1)
  string(SUBSTRING "${page_source}" ${see_also} -1 see_also_text)
  string(REGEX MATCHALL "\n\\.BR [^ \n]+ \\([0-9][a-z]*\\)" cited "${see_also_text}")
  foreach(reference ${cited})
    string(REGEX REPLACE "^\n\\.BR ([^ ]+) \\((.*)\\)$" "\\1" cited_name "${reference}")
    string(REGEX REPLACE "^\n\\.BR ([^ ]+) \\((.*)\\)$" "\\2" cited_section "${reference}")
    string(REPLACE "\\-" "-" cited_name "${cited_name}")
    if(EXISTS ${page_dir}/${cited_name}.${cited_section})
      continue()
    endif()
    execute_process(COMMAND man -w ${cited_section} ${cited_name} RESULT_VARIABLE found OUTPUT_QUIET ERROR_QUIET)
    if(NOT found EQUAL 0)
      message(FATAL_ERROR "${PAGE} names ${cited_name}(${cited_section}) under SEE ALSO, which has no page")
    endif()
  endforeach()
  if(NOT cited)
    message(FATAL_ERROR "${PAGE} has a SEE ALSO that names no page")
  endif()
endif()

if(TOOL STREQUAL "")
  return()
endif()

execute_process(COMMAND ${TOOL} --version RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT said STREQUAL "${NAME} ${VERSION}\n")
  message(FATAL_ERROR "${NAME} --version (exit ${status}) said '${said}' ${errors}, expected '${NAME} ${VERSION}'")
endif()

execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NAME} --help exited with ${status}: ${errors}")
endif()
# Brackets of a usage line ("[--from DATE]") would hold a CMake list together: out with them.
string(REGEX REPLACE "[][]" " " help "${help}")
string(REGEX MATCHALL "(^|[ \t\n[|(,])--?[A-Za-z][-A-Za-z0-9]*" options "${help}")
if(NOT options)
  message(FATAL_ERROR "${NAME} --help names no option at all:\n${help}")
endif()
set(missing)
foreach(option ${options})
  string(REGEX REPLACE "^[ \t\n[|(,]" "" option "${option}")
  string(REGEX REPLACE "([.+*?^$()[\\]|])" "\\\\\\1" pattern "${option}")
  if(NOT page_text MATCHES "(^|[^-A-Za-z0-9])${pattern}([^-A-Za-z0-9]|$)")
    list(APPEND missing ${option})
  endif()
endforeach()
if(missing)
  list(REMOVE_DUPLICATES missing)
  message(FATAL_ERROR "options of ${NAME} --help missing from ${PAGE}: ${missing}")
endif()
message(STATUS "${PAGE}: formatted without warnings; options on the page: ${options}")
