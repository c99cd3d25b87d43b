# Each source folder adds its own sources to its target by globbing, so adding a
# file to a module never touches a CMakeLists.txt.
function(kov_add_sources target)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    target_sources(${target} PRIVATE ${_sources})
  endif()
endfunction()

# A static library from the folder's sources; an interface target while the
# folder has none yet, so dependants can already link it.
function(kov_folder_library target)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${target} STATIC ${_sources})
    set(_scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(_scope INTERFACE)
  endif()
  if(ARGN)
    target_link_libraries(${target} ${_scope} ${ARGN})
  endif()
endfunction()
