# Checks the #include lines of every source file under src/ against the dependency table in
# docs/architecture.md ("Dependency table"), the one place that says which folder may use which.
#
#   cmake -DVQR_SOURCE_DIR=<repository> -P cmake/CheckDependencies.cmake
#
# A row of the table is a Markdown table line whose first cell is a folder in backticks and whose
# second cell lists, in backticks, the folders it may include from; a folder may always include
# from itself. A row whose first cell starts with `src/` is an exception for that one file. The
# folders are the top-level folders of src/, except that platform/x11, platform/posix,
# platform/fake, platform/wayland, platform/portal and platform/desktop count as folders of their
# own.
#
# Checked are the library and program sources. Unit tests (*_test.cc) and the test helpers (any
# testing/ folder, platform/fake) may include whatever they test, but no other source may include
# a test helper. Fails with one line per forbidden include.
cmake_minimum_required(VERSION 3.25)
if(NOT VQR_SOURCE_DIR)
  message(FATAL_ERROR "set VQR_SOURCE_DIR to the repository")
endif()
set(table_file ${VQR_SOURCE_DIR}/docs/architecture.md)
if(NOT EXISTS ${table_file})
  message(FATAL_ERROR "the dependency table (${table_file}) is missing")
endif()

# The folder an include path or a source path (relative to src/) belongs to; empty when its first
# part is not a folder of src/.
function(vqr_folder_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(LENGTH parts n)
  set(folder "")
  if(n GREATER 1)
    list(GET parts 0 first)
    if(first MATCHES "^[a-z0-9_]+$" AND IS_DIRECTORY ${VQR_SOURCE_DIR}/src/${first})
      set(folder ${first})
      if(first STREQUAL "platform" AND n GREATER 2)
        list(GET parts 1 second)
        if(second MATCHES "^(x11|posix|fake|wayland|portal|desktop)$")
          set(folder platform/${second})
        endif()
      endif()
    endif()
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# A test helper: anything in a testing/ folder and the platform fakes.
function(vqr_is_test_helper path out)
  if(path MATCHES "(^|/)testing/" OR path MATCHES "^platform/fake/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS ${table_file} rows REGEX "^\\| *`[^`]+` *\\|")
set(folders "")
foreach(row IN LISTS rows)
  string(REGEX MATCHALL "`[^`]+`" cells "${row}")
  string(REPLACE "`" "" cells "${cells}")
  list(POP_FRONT cells first)
  if(first MATCHES "^src/")
    string(REPLACE "/" "_" key "${first}")
    string(REPLACE "." "_" key "${key}")
    list(APPEND exception_${key} ${cells})
  else()
    list(APPEND folders ${first})
    string(REPLACE "/" "_" key "${first}")
    set(allowed_${key} ${cells})
  endif()
endforeach()
if(NOT folders)
  message(FATAL_ERROR "no dependency table found in ${table_file}")
endif()

file(GLOB_RECURSE sources RELATIVE ${VQR_SOURCE_DIR}/src ${VQR_SOURCE_DIR}/src/*.h
     ${VQR_SOURCE_DIR}/src/*.cc)
list(SORT sources)
set(failures "")
set(checked 0)
foreach(source IN LISTS sources)
  if(source MATCHES "_test\\.cc$")
    continue()
  endif()
  vqr_is_test_helper("${source}" helper)
  if(helper)
    continue()
  endif()
  vqr_folder_of("${source}" from)
  if(NOT from)
    continue()
  endif()
  string(REPLACE "/" "_" from_key "${from}")
  if(NOT from IN_LIST folders)
    list(APPEND failures "src/${source}: the folder ${from} has no row in the dependency table")
    continue()
  endif()
  string(REPLACE "/" "_" file_key "src/${source}")
  string(REPLACE "." "_" file_key "${file_key}")
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${VQR_SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    vqr_folder_of("${included}" to)
    if(NOT to)
      continue()
    endif()
    vqr_is_test_helper("${included}" to_helper)
    if(to_helper)
      list(APPEND failures "src/${source}: includes the test helper \"${included}\"")
    elseif(NOT to STREQUAL from AND NOT to IN_LIST allowed_${from_key}
           AND NOT to IN_LIST exception_${file_key})
      list(APPEND failures
           "src/${source}: ${from} may not include \"${included}\" (${to} is not in the row of ${from})")
    endif()
  endforeach()
endforeach()

if(failures)
  list(LENGTH failures count)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR
          "${text}\n${count} include(s) against the dependency table in docs/architecture.md")
endif()
message(STATUS "dependency check: ${checked} sources follow the table in docs/architecture.md")
