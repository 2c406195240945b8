# Includes run one way: each folder of src/ may include its own headers and
# those of the folders below it, never one above. Run as
#   cmake -DSRC=<src folder> -P check_includes.cmake
# and fails with the offending lines.
cmake_minimum_required(VERSION 3.25)

# A folder and what it may include besides itself.
set(below_core "")
set(below_platform core)
set(below_opener core platform)
set(below_screenshot core platform)
set(below_downloads core platform)
set(below_desktop core platform)
set(below_system_audio core platform)
set(below_google_oauth core platform)
set(below_process core platform)
set(below_updater core platform process)
set(below_shell core platform desktop opener)
set(below_app core platform opener screenshot downloads desktop system_audio google_oauth process updater shell)

set(folders core platform opener screenshot downloads desktop system_audio google_oauth process updater shell app)
set(faults "")
foreach(folder ${folders})
  file(GLOB_RECURSE sources "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp" "${SRC}/${folder}/*.in")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      if(NOT target STREQUAL folder AND NOT target IN_LIST below_${folder})
        file(RELATIVE_PATH where "${SRC}" "${source}")
        string(APPEND faults "  ${where}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# Every folder has its place.
file(GLOB entries LIST_DIRECTORIES true "${SRC}/*")
foreach(entry ${entries})
  get_filename_component(name "${entry}" NAME)
  if(IS_DIRECTORY "${entry}" AND NOT name IN_LIST folders)
    string(APPEND faults "  ${name}/ has no place among the layers\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that run up or sideways:\n${faults}")
endif()
