# Writes the acknowledgments document of a program: the licences of the libraries it links
# (its NEEDED entries, each found with the dynamic linker's paths) and of the header-only
# libraries compiled into it, as the system's packages ship them
# (/usr/share/doc/<package>/copyright on Debian). Run at build time:
#
#   cmake -DBINARY=<program> -DHEADERS="<header>;..." -DOUTPUT=<file> -P Acknowledgments.cmake
#
# A library whose package or licence can't be found is still named, with a note saying so.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND readelf -d "${BINARY}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]\n]+)\\]" needed_lines "${dynamic}")
execute_process(COMMAND ldd "${BINARY}" OUTPUT_VARIABLE resolved)
string(REPLACE "\n" ";" resolved_lines "${resolved}")
foreach(line IN LISTS resolved_lines)
  if(line MATCHES "^[ \t]*([^ \t]+) => ([^ \t]+)")
    set("path_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endforeach()

set(files "")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${line}")
  if(DEFINED "path_${library}")
    list(APPEND files "${path_${library}}")
  endif()
endforeach()
list(APPEND files ${HEADERS})

# Each file's package: dpkg knows files by the path it installed, which may differ from the
# linker's by the /usr merge or a link.
set(packages "")
foreach(file IN LISTS files)
  file(REAL_PATH "${file}" real)
  set(owner "")
  foreach(candidate IN ITEMS "${file}" "${real}")
    string(REGEX REPLACE "^/usr/lib/" "/lib/" unmerged "${candidate}")
    foreach(path IN ITEMS "${candidate}" "${unmerged}")
      if(NOT owner)
        execute_process(COMMAND dpkg -S "${path}" OUTPUT_VARIABLE answer ERROR_QUIET
                        RESULT_VARIABLE failed)
        if(NOT failed)
          string(REGEX MATCH "^([^:, ]+)" owner "${answer}")
        endif()
      endif()
    endforeach()
  endforeach()
  get_filename_component(name "${file}" NAME)
  if(NOT owner)
    set(owner "?${name}")
  endif()
  list(APPEND packages "${owner}")
  list(APPEND "users_${owner}" "${name}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(text "Acknowledgments\n\nTovrelle is built on these libraries. Their copyright notices and licences follow,\nas their packages ship them.\n")
foreach(package IN LISTS packages)
  set(users "${users_${package}}")
  list(REMOVE_DUPLICATES users)
  list(JOIN users ", " names)
  if(package MATCHES "^\\?")
    string(APPEND text "\n\n==== ${names} ====\n\nThe package of this library is unknown; see its own licence.\n")
    continue()
  endif()
  string(APPEND text "\n\n==== ${package} (${names}) ====\n\n")
  set(copyright "/usr/share/doc/${package}/copyright")
  if(EXISTS "${copyright}")
    # Packages of one source (Qt's, GCC's) ship the same text: it is written once.
    file(SHA256 "${copyright}" digest)
    if(DEFINED "written_${digest}")
      string(APPEND text "The same as for ${written_${digest}} above.\n")
    else()
      set("written_${digest}" "${package}")
      file(READ "${copyright}" licence)
      string(APPEND text "${licence}")
    endif()
  else()
    string(APPEND text "The licence of this package was not found at ${copyright}.\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
