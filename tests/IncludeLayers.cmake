# Checks every #include of the sources under ROOT against the layer table: a layer may use only
# the layers below it. Run as cmake -DROOT=<tree> -P IncludeLayers.cmake; exits non-zero and
# lists each include that breaks the table.
#
#   winvyn/main.cpp               the program's entry, which creates every window
#   winvyn/views winvyn/dialogs   the program's windows (Qt)
#   winvyn/shell winvyn/link      start-up, main window, locations, panel link (shell: Qt)
#   winvyn/model                  no Qt, no sockets, no kov/net
#   kov/device
#   kov/net kov/console           (net may use console; kov/console/screen: Qt)
#   kov/crypto
#   kov/runtime
#   platform/win platform/forms   (forms: Qt; win: nothing of ours above it)
#
# The exceptions: runtime and crypto may include kov/console's Console.h and Diagnostics.h,
# the tracing interface every class uses; the monitor's remote debug menu (kov/console/Monitor*)
# serves the consoles over TCP and so uses kov/net's sockets. Qt (and platform/forms, which is Qt) only in
# platform/forms, kov/console/screen and winvyn/{shell,dialogs,views}.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P IncludeLayers.cmake")
endif()

set(_all "platform/win;platform/forms;kov/runtime;kov/crypto;kov/console;kov/net;kov/device;winvyn/model")
set(_kov "platform/win;kov/runtime;kov/crypto;kov/console;kov/net")

# What each folder may include of ours, besides itself.
set(_allowed_platform/win "")
set(_allowed_platform/forms "platform/win")
set(_allowed_kov/runtime "platform/win")
set(_allowed_kov/crypto "platform/win;kov/runtime")
set(_allowed_kov/console "platform/win;kov/runtime;kov/crypto")
set(_allowed_kov/console/screen "platform/win;platform/forms;kov/runtime;kov/crypto;kov/console;kov/net")
set(_allowed_kov/net "platform/win;kov/runtime;kov/crypto;kov/console")
set(_allowed_kov/device "${_kov}")
set(_allowed_winvyn/model "platform/win;kov/runtime;kov/crypto;kov/console;kov/device")
set(_allowed_winvyn/link "${_all}")
set(_allowed_winvyn/shell "${_all};kov/console/screen;winvyn/link")
set(_allowed_winvyn/dialogs "${_all};kov/console/screen;winvyn/link;winvyn/shell")
set(_allowed_winvyn/views "${_all};kov/console/screen;winvyn/link;winvyn/shell;winvyn/dialogs")
set(_allowed_winvyn/main "${_all};kov/console/screen;winvyn/link;winvyn/shell;winvyn/dialogs;winvyn/views")
set(_allowed_tools "${_all}")

set(_qt_folders "platform/forms;kov/console/screen;winvyn/shell;winvyn/dialogs;winvyn/views;winvyn/main")
set(_tracing "kov/console/Console.h;kov/console/Diagnostics.h")
# System headers of sockets, which the model must not touch.
set(_socket_headers "sys/socket.h;netinet/in.h;netinet/ip.h;netinet/tcp.h;arpa/inet.h;netdb.h;poll.h;sys/epoll.h")

file(GLOB_RECURSE _files RELATIVE ${ROOT} ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/kov/*.h
     ${ROOT}/kov/*.cpp ${ROOT}/winvyn/*.h ${ROOT}/winvyn/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)

set(_faults 0)
foreach(_file ${_files})
  # The layer of a file is its folder, kov/console/screen and the model's kinds counted apart.
  get_filename_component(_dir ${_file} DIRECTORY)
  if(_dir MATCHES "^kov/console/screen")
    set(_layer kov/console/screen)
  elseif(_dir MATCHES "^tools")
    set(_layer tools)
  elseif(_file STREQUAL "winvyn/main.cpp")
    # The program's entry creates every window at start-up: it stands above them all.
    set(_layer winvyn/main)
  else()
    string(REGEX MATCH "^[a-z]+/[a-z]+" _layer ${_dir})
  endif()
  if(NOT DEFINED _allowed_${_layer})
    message(SEND_ERROR "${_file}: folder ${_layer} is not in the layer table")
    math(EXPR _faults "${_faults} + 1")
    continue()
  endif()
  set(_allowed ${_allowed_${_layer}})
  list(FIND _qt_folders ${_layer} _qt)

  file(STRINGS ${ROOT}/${_file} _lines REGEX "^[ \t]*#[ \t]*include")
  foreach(_line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" _header "${_line}")
    set(_fault "")
    if(_header MATCHES "^Q[A-Za-z]*(/|$)" OR _header MATCHES "^Qt")
      if(_qt EQUAL -1)
        set(_fault "Qt outside the Qt folders")
      endif()
    elseif(_header MATCHES "^(platform|kov|winvyn)/[a-z]+/")
      string(REGEX MATCH "^[a-z]+/[a-z]+" _target ${_header})
      if(_header MATCHES "^kov/console/screen/")
        set(_target kov/console/screen)
      endif()
      if(_target STREQUAL _layer OR (_layer STREQUAL "kov/console/screen" AND _target STREQUAL "kov/console"))
        # its own folder
      elseif(_header IN_LIST _tracing AND (_layer STREQUAL "kov/runtime" OR _layer STREQUAL "kov/crypto"))
        # the tracing interface
      elseif(_file MATCHES "^kov/console/Monitor" AND _target STREQUAL "kov/net")
        # the remote debug menu lives with the consoles it serves, and listens on a socket
      elseif(_target IN_LIST _qt_folders AND _qt EQUAL -1)
        set(_fault "${_target} is Qt")
      elseif(NOT _target IN_LIST _allowed)
        set(_fault "${_layer} may not use ${_target}")
      endif()
    elseif(_layer STREQUAL "winvyn/model" AND _header IN_LIST _socket_headers)
      set(_fault "the model holds no socket code")
    endif()
    if(_fault)
      message("${_file}: #include ${_header}: ${_fault}")
      math(EXPR _faults "${_faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH _files _count)
if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} include(s) break the layer table (${_count} files read)")
endif()
message("${_count} files read, every include keeps to the layer table")
