# cmake -DSOURCES=a|b -DLIBRARY=name -DSTAMP=file -P CheckNoWidgets.cmake
# Fails when a source of a core library includes a widget header in any form
# (<QWidget>, <QtWidgets/QWidget>, <QtWidgets>): Qt's include root is on every
# Qt target's path, so the folder-qualified form would otherwise build.
string(REPLACE "|" ";" SOURCES "${SOURCES}")
foreach(src IN LISTS SOURCES)
  file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](QtWidgets|QWidget|QApplication|QDialog|QMainWindow|QMessageBox)")
  if(lines)
    list(GET lines 0 first)
    message(FATAL_ERROR "${src}: ${LIBRARY} is a core library and must not include widget headers: ${first}")
  endif()
endforeach()
file(TOUCH "${STAMP}")
