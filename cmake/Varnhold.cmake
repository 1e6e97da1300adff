# One static library per subsystem folder; every .cpp in the folder (recursively) belongs to it.
# DEPS lists what the library may use: layers point down only.
function(varnhold_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(varnhold_${name} STATIC ${srcs})
  target_include_directories(varnhold_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(varnhold_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(varnhold_${name} PRIVATE -Wall -Wextra)
endfunction()

# One GoogleTest executable per library: tests/<lib>/*.cpp.
function(varnhold_test lib)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${lib}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${lib}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${lib} ${srcs})
  target_link_libraries(test_${lib} PRIVATE varnhold_${lib} varnhold_test_support ${ARG_DEPS})
  target_compile_definitions(test_${lib} PRIVATE
    VARNHOLD_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/${lib}/fixtures")
  add_test(NAME ${lib} COMMAND test_${lib})
  set_tests_properties(${lib} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VARNHOLD_BSDATA_DEFAULT=${VARNHOLD_BSDATA_DEFAULT}"
    TIMEOUT 900)
endfunction()
