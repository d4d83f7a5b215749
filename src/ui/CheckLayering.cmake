# Fails when a window or dialog includes the main window: they reach the shell through ShellContext,
# which the main window implements, so that the includes run one way (the main window includes the
# windows, never the other way round). Only the main window itself may include its header: its own
# files are shell/frmMain.h, shell/frmMain.cpp and the shell/frmMain<Command>.cpp that hold its
# larger commands.
#     cmake -DUI_DIR=src/ui -P src/ui/CheckLayering.cmake
get_filename_component(UI_DIR "${UI_DIR}" ABSOLUTE)
file(GLOB_RECURSE _files ${UI_DIR}/*.h ${UI_DIR}/*.cpp)
foreach(_file IN LISTS _files)
  file(RELATIVE_PATH _name ${UI_DIR} ${_file})
  if(_name MATCHES "^shell/frmMain[A-Za-z]*\\.cpp$" OR _name STREQUAL "shell/frmMain.h")
    continue()
  endif()
  file(STRINGS ${_file} _hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ui/shell/frmMain\\.h[\">]")
  if(_hits)
    message(SEND_ERROR "${_file}: a window must not include the main window (use ui/shell/ShellContext.h): ${_hits}")
  endif()
endforeach()
