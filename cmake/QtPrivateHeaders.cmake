# The accessibility layer includes Qt Quick's private headers, which Debian ships
# apart from the public ones. Without them Qt's own targets name include folders
# that do not exist, and CMake stops at generation with a message that names no
# package; this check stops at configure and names it.

# The Debian package of a Qt private include folder.
function(varnhold_private_headers_package dir out)
  if(dir MATCHES "/Qt(Core|Gui|Network|Widgets|OpenGL|DBus|Xml|Sql|Test|Concurrent|PrintSupport)/")
    set(${out} qt6-base-private-dev PARENT_SCOPE)
  else()
    set(${out} qt6-declarative-private-dev PARENT_SCOPE)
  endif()
endfunction()

# Stops the configure when a target, or a target it links, includes a folder
# that is not there.
function(varnhold_require_include_folders)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR
        "Qt's private headers are missing: ${target} is not defined.\n"
        "Install the package qt6-declarative-private-dev (for example: sudo apt-get install "
        "qt6-declarative-private-dev), or run scripts/install-deps.sh, then configure again.")
    endif()
  endforeach()
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      foreach(dir IN LISTS dirs)
        if(NOT dir MATCHES "^\\$<" AND NOT EXISTS "${dir}")
          varnhold_private_headers_package("${dir}" package)
          message(FATAL_ERROR
            "Qt's private headers are missing: ${target} names the folder ${dir}, which does not exist.\n"
            "Install the package ${package} (for example: sudo apt-get install ${package}), "
            "or run scripts/install-deps.sh, then configure again.")
        endif()
      endforeach()
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(links)
      foreach(link IN LISTS links)
        if(NOT link MATCHES "^\\$<" AND link MATCHES "Private$")
          list(APPEND pending ${link})
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()

# The private API the accessibility layer uses was read in Qt 6.4 and changes
# between minor versions without notice.
function(varnhold_check_private_qt_version version)
  if(NOT version VERSION_GREATER_EQUAL 6.4 OR NOT version VERSION_LESS 6.5)
    message(WARNING
      "Qt ${version} found; the accessibility layer (src/ui/widgets/press_actions.cpp) uses Qt Quick's "
      "private headers as they are in Qt 6.4.x. Private API changes between Qt versions: the build or "
      "screen-reader presses may fail on this one.")
  endif()
endfunction()
