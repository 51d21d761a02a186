# Dear ImGui and KissFFT as plain targets, nb_imgui and nb_kissfft.
#
# On the desktop they are Debian's own libraries (libimgui-dev,
# libkissfft-dev), found by pkg-config. In the browser build they are
# compiled here from Debian's unpacked sources (scripts/web-deps.sh puts them
# in its prefix, under src/imgui and src/kissfft), and only the files the
# program uses: ImGui's core and its SDL2 platform backend (the program draws
# the dialogs with a renderer of its own, and shows no demo window), KissFFT's
# real-input transform in floats.
#
# ImGui's SDL2 backend was renamed from imgui_impl_sdl to imgui_impl_sdl2
# after 1.86 (its functions kept their names): whichever the tree has is
# taken, and the program includes it as <nb_imgui_sdl_backend.h>.
#
# In script mode (cmake -P) only the functions are defined, for the test.

# Sets OUT to the backend's file name without its ending ("imgui_impl_sdl2"
# or "imgui_impl_sdl") found in BACKENDS_DIR, the folder with the backends'
# headers (and, in a source tree, their .cpp files); empty when neither.
function(nb_imgui_sdl_backend backends_dir out)
  set(found "")
  foreach(name imgui_impl_sdl2 imgui_impl_sdl)
    if(EXISTS ${backends_dir}/${name}.h)
      set(found ${name})
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Sets OUT to the first of DIRS/SUBDIR that holds FILE; empty when none.
function(nb_find_source_tree out subdir file)
  set(found "")
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${dir}/${subdir}/${file})
      set(found ${dir}/${subdir})
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

set(NB_IMGUI_FORWARD ${PROJECT_BINARY_DIR}/include/imgui_backend)
file(MAKE_DIRECTORY ${NB_IMGUI_FORWARD})

if(EMSCRIPTEN)
  set(NIMBRA_IMGUI_SOURCE "" CACHE PATH "Debian's unpacked ImGui source (default: src/imgui under the prefix path)")
  set(NIMBRA_KISSFFT_SOURCE "" CACHE PATH "Debian's unpacked KissFFT source (default: src/kissfft under the prefix path)")
  set(imgui_src ${NIMBRA_IMGUI_SOURCE})
  if(NOT imgui_src)
    nb_find_source_tree(imgui_src src/imgui imgui.cpp ${CMAKE_PREFIX_PATH})
  endif()
  set(kissfft_src ${NIMBRA_KISSFFT_SOURCE})
  if(NOT kissfft_src)
    nb_find_source_tree(kissfft_src src/kissfft kiss_fftr.c ${CMAKE_PREFIX_PATH})
  endif()
  if(NOT imgui_src OR NOT EXISTS ${imgui_src}/imgui.cpp)
    message(FATAL_ERROR "No ImGui source: run scripts/web-deps.sh, or set NIMBRA_IMGUI_SOURCE")
  endif()
  if(NOT kissfft_src OR NOT EXISTS ${kissfft_src}/kiss_fftr.c)
    message(FATAL_ERROR "No KissFFT source: run scripts/web-deps.sh, or set NIMBRA_KISSFFT_SOURCE")
  endif()
  nb_imgui_sdl_backend(${imgui_src}/backends backend)
  if(NOT backend)
    message(FATAL_ERROR "${imgui_src}/backends has no SDL2 backend")
  endif()

  pkg_check_modules(NB_IMGUI_SDL REQUIRED IMPORTED_TARGET sdl2)
  add_library(nb_imgui STATIC
    ${imgui_src}/imgui.cpp
    ${imgui_src}/imgui_draw.cpp
    ${imgui_src}/imgui_tables.cpp
    ${imgui_src}/imgui_widgets.cpp
    ${imgui_src}/backends/${backend}.cpp)
  target_include_directories(nb_imgui SYSTEM PUBLIC ${imgui_src} ${imgui_src}/backends ${NB_IMGUI_FORWARD})
  target_link_libraries(nb_imgui PUBLIC PkgConfig::NB_IMGUI_SDL)
  # Upstream's code, compiled as upstream ships it: its warnings are not ours.
  target_compile_options(nb_imgui PRIVATE -w)
  set(imgui_backend_include "${backend}.h")

  add_library(nb_kissfft STATIC ${kissfft_src}/kiss_fft.c ${kissfft_src}/kiss_fftr.c)
  target_include_directories(nb_kissfft SYSTEM PUBLIC ${kissfft_src})
  # The scalar as Debian's kissfft-float.pc sets it, so that the headers
  # agree with the library.
  target_compile_definitions(nb_kissfft PUBLIC kiss_fft_scalar=float)
  target_compile_options(nb_kissfft PRIVATE -w)
else()
  pkg_check_modules(NB_IMGUI_PC REQUIRED IMPORTED_TARGET imgui)
  pkg_check_modules(NB_KISSFFT_PC REQUIRED IMPORTED_TARGET kissfft-float)
  set(backend "")
  foreach(dir IN LISTS NB_IMGUI_PC_INCLUDE_DIRS)
    if(NOT backend)
      nb_imgui_sdl_backend(${dir}/backends backend)
    endif()
  endforeach()
  if(NOT backend)
    message(FATAL_ERROR "Debian's ImGui (${NB_IMGUI_PC_INCLUDE_DIRS}) has no SDL2 backend header")
  endif()
  add_library(nb_imgui INTERFACE)
  target_link_libraries(nb_imgui INTERFACE PkgConfig::NB_IMGUI_PC)
  target_include_directories(nb_imgui INTERFACE ${NB_IMGUI_FORWARD})
  set(imgui_backend_include "backends/${backend}.h")

  add_library(nb_kissfft INTERFACE)
  target_link_libraries(nb_kissfft INTERFACE PkgConfig::NB_KISSFFT_PC)
endif()

file(CONFIGURE OUTPUT ${NB_IMGUI_FORWARD}/nb_imgui_sdl_backend.h CONTENT
  "// Made by cmake/debian_sources.cmake: ImGui's SDL2 backend under this ImGui's name for it.\n#pragma once\n#include <${imgui_backend_include}>\n")
