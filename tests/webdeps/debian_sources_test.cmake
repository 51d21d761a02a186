# cmake/debian_sources.cmake's choices, in script mode: which SDL2 backend
# of an ImGui tree is taken (the name before and after its rename past 1.86,
# the newer when a tree has both, none when neither), and which of several
# prefixes holds an unpacked source.
# usage: cmake -P debian_sources_test.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/debian_sources.cmake)

set(tmp $ENV{TMPDIR})
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 8 suffix)
set(tmp ${tmp}/debian_sources_test.${suffix})
file(REMOVE_RECURSE ${tmp})
set(failures 0)

# tree | headers in its backends folder | the backend expected
set(cases
  "imgui-1.86|imgui_impl_sdl.h,imgui_impl_sdlrenderer.h,imgui_impl_opengl3.h|imgui_impl_sdl"
  "imgui-1.89|imgui_impl_sdl2.h,imgui_impl_sdlrenderer2.h,imgui_impl_sdl3.h|imgui_impl_sdl2"
  "both|imgui_impl_sdl.h,imgui_impl_sdl2.h|imgui_impl_sdl2"
  "none|imgui_impl_glfw.h,imgui_impl_sdl3.h|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 tree)
  list(GET fields 1 headers)
  string(REPLACE "," ";" headers "${headers}")
  list(LENGTH fields n)
  set(expected "")
  if(n GREATER 2)
    list(GET fields 2 expected)
  endif()
  file(MAKE_DIRECTORY ${tmp}/${tree}/backends)
  foreach(h IN LISTS headers)
    file(TOUCH ${tmp}/${tree}/backends/${h})
  endforeach()
  nb_imgui_sdl_backend(${tmp}/${tree}/backends got)
  if(NOT "${got}" STREQUAL "${expected}")
    message(SEND_ERROR "${tree}: backend '${got}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# The first prefix holding the file wins; a prefix with the folder but
# without the file does not count.
file(MAKE_DIRECTORY ${tmp}/p1/src/imgui ${tmp}/p2/src/imgui ${tmp}/p3/src/imgui)
file(TOUCH ${tmp}/p2/src/imgui/imgui.cpp ${tmp}/p3/src/imgui/imgui.cpp)
nb_find_source_tree(found src/imgui imgui.cpp ${tmp}/p0 ${tmp}/p1 ${tmp}/p2 ${tmp}/p3)
if(NOT "${found}" STREQUAL "${tmp}/p2/src/imgui")
  message(SEND_ERROR "source tree: '${found}', expected '${tmp}/p2/src/imgui'")
  math(EXPR failures "${failures} + 1")
endif()
nb_find_source_tree(found src/kissfft kiss_fftr.c ${tmp}/p1 ${tmp}/p2)
if(NOT "${found}" STREQUAL "")
  message(SEND_ERROR "source tree: '${found}' where none holds the file")
  math(EXPR failures "${failures} + 1")
endif()

file(REMOVE_RECURSE ${tmp})
if(failures GREATER 0)
  message(FATAL_ERROR "debian_sources_test: ${failures} failure(s)")
endif()
message(STATUS "debian_sources_test: all passed")
