# Precompiled headers of the configurations with tests (dev, asan, tsan).
#
# The test programs: nearly every test file parses
# GoogleTest, nlohmann/json and Qt's headers; each kind of test program gets
# them compiled once, by a target of its own, and every program of that kind
# reuses the result. A program must be compiled with the flags of its kind
# (GCC's -Winvalid-pch says so otherwise, an error where warnings are).
# QtTest stays out: its QFINDTESTDATA reads QT_TESTCASE_BUILDDIR and
# QT_TESTCASE_SOURCEDIR, which Qt defines differently for every folder.
#   core:    the core's tests: Qt Core, no toolkit
#   widgets: the window's tests (nuvelta_test_support): Qt Widgets and QTest
#   server:  the reference service's tests: cpp-httplib, no Qt
#
# The client's two libraries get their own, for the same reason. Release
# builds (the packages) use none, so that they still show any file that
# leans on a header it does not include.
option(NUVELTA_PRECOMPILED_HEADERS "Precompile the headers that the tests share" ON)

set(nuvelta_pch_core_headers
  <gtest/gtest.h> <nlohmann/json.hpp>
  <QByteArray> <QList> <QObject> <QString> <QStringList>
  <chrono> <functional> <map> <memory> <optional> <string> <string_view> <thread> <vector>)
set(nuvelta_pch_core_libs Qt6::Core GTest::gtest nlohmann_json::nlohmann_json)

set(nuvelta_pch_widgets_headers ${nuvelta_pch_core_headers}
  <QApplication> <QLabel> <QLineEdit> <QMainWindow> <QMenu> <QPlainTextEdit> <QPointer>
  <QScrollBar> <QStackedLayout> <QTimer> <QTreeWidget> <QWidget>)
set(nuvelta_pch_widgets_libs Qt6::Widgets GTest::gtest nlohmann_json::nlohmann_json)

set(nuvelta_pch_server_headers
  <gtest/gtest.h> <nlohmann/json.hpp> <httplib.h>
  <chrono> <filesystem> <functional> <map> <memory> <optional> <string> <string_view> <thread>
  <vector>)
set(nuvelta_pch_server_libs GTest::gtest nlohmann_json::nlohmann_json PkgConfig::CPP_HTTPLIB)

# Makes `target` use the precompiled headers of `kind`.
function(nuvelta_use_test_pch target kind)
  set(origin nuvelta_pch_${kind})
  if(NOT TARGET ${origin})
    set(source ${PROJECT_BINARY_DIR}/tests/${origin}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers of the ${kind} tests.\n")
    add_library(${origin} OBJECT ${source})
    target_link_libraries(${origin} PRIVATE ${nuvelta_pch_${kind}_libs} nuvelta_warnings)
    target_precompile_headers(${origin} PRIVATE ${nuvelta_pch_${kind}_headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${origin})
endfunction()

# Gives the client's libraries precompiled headers of their own: the core
# one set, the folders' widget libraries another, compiled once for all of
# them.
function(nuvelta_precompile_library_headers)
  set(core_headers
    <nlohmann/json.hpp> <QByteArray> <QList> <QObject> <QString> <QStringList>
    <chrono> <functional> <map> <memory> <optional> <string> <string_view> <vector>)
  target_precompile_headers(nuvelta_core PRIVATE ${core_headers})
  target_precompile_headers(nuvelta_kit PRIVATE ${core_headers}
    <QApplication> <QBoxLayout> <QColor> <QEvent> <QFont> <QFontMetrics> <QImage> <QLabel>
    <QLineEdit> <QMainWindow> <QMenu> <QPainter> <QTimer> <QWidget>)
  foreach(target nuvelta_service nuvelta_tiles nuvelta_catalogue nuvelta_hot nuvelta_title
                 nuvelta_account nuvelta_app)
    target_precompile_headers(${target} REUSE_FROM nuvelta_kit)
  endforeach()
endfunction()
