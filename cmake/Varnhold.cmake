# One static library per subsystem folder; every .cpp in the folder (recursively) belongs to it.
# DEPS lists what the library may use: layers point down only.
#
# Other libraries see only its root: the headers directly in src/<name>/, through a
# generated folder of links to them, so an include of another library's internal/
# header, or of a higher layer's header, does not compile. src/<name>/internal/ is
# reachable from the library itself and, through varnhold_<name>_internal, from its
# tests, benchmarks and fuzz harnesses.
# OPEN: the top layer, whose whole folder is its face (ui, used only by app).
function(varnhold_library name)
  cmake_parse_arguments(ARG "OPEN" "" "DEPS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  # The whole folder, for the library itself.
  set(private_dir ${CMAKE_BINARY_DIR}/include/private/${name})
  file(MAKE_DIRECTORY ${private_dir})
  if(EXISTS ${root})
    varnhold_link(${root} ${private_dir}/${name})
  endif()
  # The root headers only; links to headers gone from the root go with the next configure.
  set(public_dir ${CMAKE_BINARY_DIR}/include/public/${name})
  file(GLOB stale LIST_DIRECTORIES true ${public_dir}/${name}/*)
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(MAKE_DIRECTORY ${public_dir}/${name})
  if(ARG_OPEN)
    set(public_dir ${private_dir})
  else()
    file(GLOB public_headers CONFIGURE_DEPENDS ${root}/*.h)
    foreach(header ${public_headers})
      get_filename_component(file_name ${header} NAME)
      varnhold_link(${header} ${public_dir}/${name}/${file_name})
    endforeach()
  endif()
  add_library(varnhold_${name} STATIC ${srcs})
  target_include_directories(varnhold_${name} PRIVATE ${private_dir} INTERFACE ${public_dir})
  target_link_libraries(varnhold_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(varnhold_${name} PRIVATE -Wall -Wextra)
  add_library(varnhold_${name}_internal INTERFACE)
  target_include_directories(varnhold_${name}_internal INTERFACE ${private_dir})
  target_link_libraries(varnhold_${name}_internal INTERFACE varnhold_${name})
endfunction()

# A symbolic link at `link` to `target`, made again when it points elsewhere (a
# moved checkout) or is dangling.
function(varnhold_link target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target AND EXISTS ${link})
      return()
    endif()
    file(REMOVE ${link})
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

# One GoogleTest executable per library: tests/<lib>/*.cpp, which may reach the
# library's internal/ headers (never another library's).
function(varnhold_test lib)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${lib}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${lib}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${lib} ${srcs})
  target_link_libraries(test_${lib} PRIVATE varnhold_${lib}_internal varnhold_test_support ${ARG_DEPS})
  target_compile_definitions(test_${lib} PRIVATE
    VARNHOLD_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/${lib}/fixtures")
  add_test(NAME ${lib} COMMAND test_${lib})
  set_tests_properties(${lib} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VARNHOLD_BSDATA_DEFAULT=${VARNHOLD_BSDATA_DEFAULT}"
    TIMEOUT 900)
endfunction()
