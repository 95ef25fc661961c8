# Shared compile settings and helpers for every target of the project.

add_compile_options(-Wall -Wextra)
if(STATION_WERROR)
  add_compile_options(-Werror)
endif()

if(STATION_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(STATION_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Coverage for the fuzz targets across every library they call.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# station_library(<name> [SOURCE_DIRS dir...] [EXCLUDE file...] [LINKS lib...] [DEFINES def...])
# Builds lib<name>.so from every .cpp below the given folders (default: the current one), less the
# excluded files (sources shared with another library through an internal static library).
function(station_library name)
  cmake_parse_arguments(ARG "" "" "SOURCE_DIRS;EXCLUDE;LINKS;DEFINES;EXTRA_SOURCES" ${ARGN})
  if(NOT ARG_SOURCE_DIRS)
    set(ARG_SOURCE_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(dir ${ARG_SOURCE_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${file})
  endforeach()
  add_library(${name} SHARED ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
endfunction()

# station_internal(<name> file...): a static library of sources that two deliverables build in
# without exporting them (hidden visibility, position-independent).
function(station_internal name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt.
function(station_add_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
