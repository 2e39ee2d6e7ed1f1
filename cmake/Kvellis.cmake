# kvellis_core_library(NAME SOURCES ... [DEPS ...])
# A UI-free core library: links no Qt::Widgets, so a widget include fails to build.
function(kvellis_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_DEPS})
  get_target_property(_libs ${name} LINK_LIBRARIES)
  if("Qt6::Widgets" IN_LIST _libs)
    message(FATAL_ERROR "${name} is a core library and must not link Qt6::Widgets")
  endif()
  # Not linking Widgets is not enough: <QtWidgets/QWidget> resolves through
  # Qt's include root. Every build checks the sources' includes too.
  set(_abs)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(_p ${src} ABSOLUTE)
    list(APPEND _abs ${_p})
  endforeach()
  string(REPLACE ";" "|" _abs "${_abs}")
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.nowidgets.stamp)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} "-DSOURCES=${_abs}" -DLIBRARY=${name} -DSTAMP=${_stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoWidgets.cmake
    DEPENDS ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/CheckNoWidgets.cmake
    COMMENT "Checking ${name} for widget includes" VERBATIM)
  add_custom_target(${name}_nowidgets DEPENDS ${_stamp})
  add_dependencies(${name} ${name}_nowidgets)
endfunction()

# kvellis_test(NAME SOURCES ... LIBS ... [GUI|WIDGETS])
# One GoogleTest binary; GUI gives it a QGuiApplication on the offscreen platform,
# WIDGETS a QApplication there (window tests), otherwise a QCoreApplication. Test
# bodies may use the event loop either way.
function(kvellis_test name)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE kvellis_testmain_widgets)
  elseif(ARG_GUI)
    target_link_libraries(${name} PRIVATE kvellis_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE kvellis_testmain_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KVELLIS_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    KVELLIS_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    KVELLIS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} kvellis_resources)
  # A 1280 × 720 screen: the smallest common laptop, which the main window
  # fits at its usual size (the offscreen default of 800 × 600 would shrink it).
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/data/screen-1280x720.json"
    TIMEOUT 300)
endfunction()

# Runs the tests of `target` matching `filter` once more on a 1024 × 600
# screen (the offscreen platform's configuration): windows must fit it.
function(kvellis_small_screen_test target filter)
  # The filter matches whole "Suite.Case" names; one that matches nothing runs
  # no test and still passes, so callers give "*.SmallScreen*".
  add_test(NAME ${target}_small_screen COMMAND ${target} --gtest_filter=${filter})
  set_tests_properties(${target}_small_screen PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/data/screen-1024x600.json"
    TIMEOUT 300)
endfunction()
