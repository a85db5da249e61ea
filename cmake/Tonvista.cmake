# Shared build settings for Tonvista's own targets.

if(TONVISTA_SANITIZE STREQUAL "address")
  set(TONVISTA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(TONVISTA_SANITIZE STREQUAL "thread")
  set(TONVISTA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT TONVISTA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TONVISTA_SANITIZE must be empty, address or thread")
endif()

if(TONVISTA_FUZZ)
  # The library is instrumented for coverage; only the fuzz targets link the fuzzer driver.
  set(TONVISTA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

if(TONVISTA_SANITIZER_FLAGS)
  add_compile_options(${TONVISTA_SANITIZER_FLAGS})
  add_link_options(${TONVISTA_SANITIZER_FLAGS})
endif()

# Warnings on our own code; errors only when TONVISTA_WERROR is on (the project's checks).
function(tonvista_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TONVISTA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The libraries are unity builds too: their files are compiled in batches of this many (1:
# each file on its own). Most of a library file's compile time goes to the headers it shares
# with its neighbours (the standard library, nlohmann::json, Qt), parsed once per batch. As
# in the test programs, names of one file's anonymous namespace, its static functions and
# its namespace aliases must not clash with another file's of the same library; a file that
# cannot share a batch says so with SKIP_UNITY_BUILD_INCLUSION.
set(TONVISTA_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library files per unity translation unit (1: each file on its own)")
function(tonvista_library_unity target)
  if(TONVISTA_LIBRARY_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TONVISTA_LIBRARY_UNITY_BATCH})
    # GCC takes the files of a batch for headers and warns about a class with a member of a
    # type from a file's anonymous namespace: harmless where every file is its own.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Precompiled headers of the test programs: the heavy headers that most test files include
# (the standard library, nlohmann::json, Qt, GoogleTest), parsed once per build folder instead
# of once per unity batch. A file still includes what it uses. (The libraries have none: with
# GCC and debug information, a precompiled header made their files slower to compile.)
set(TONVISTA_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <functional> <limits> <map> <memory>
  <mutex> <optional> <set> <span> <string> <string_view> <thread> <utility> <vector>)
set(TONVISTA_PCH_JSON <nlohmann/json.hpp>)
set(TONVISTA_PCH_QT_CORE <QCoreApplication> <QDateTime> <QDir> <QFile> <QObject> <QPointer> <QString>
  <QStringList> <QTimer> <QUrl> <QUuid>)
set(TONVISTA_PCH_QT_WIDGETS <QApplication> <QBoxLayout> <QCheckBox> <QComboBox> <QLabel> <QMenu> <QPainter>
  <QPainterPath> <QPushButton> <QToolButton> <QWidget>)
set(TONVISTA_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# Test programs are unity builds: their files are compiled in batches of this many, one
# translation unit per batch (0: one per program). The batches of the larger programs keep
# two cores busy. Files of one program share a batch, so the names of one file's anonymous
# namespace and its static functions must not clash with another file's of the same folder.
set(TONVISTA_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unity translation unit (0: one per program)")

# Test programs with the same flags share one precompiled header, made once per build folder
# by a small object library: KIND is "core" (the measuring library), "qt" (the engine and Qt
# Core) or "widgets" (the views and Qt Widgets); the outside libraries among LIBRARIES that
# bring compile flags of their own (Qt Test, libpulse's -D_REENTRANT) make a variant of it,
# since a precompiled header serves only the flags it was made with. It uses only the
# outside libraries' headers, so it waits for none of the project's libraries.
function(tonvista_test_pch NAME KIND)
  set(_pch tonvista_test_pch_${KIND})
  set(_extra "")
  foreach(_library ${ARGN})
    if(NOT TARGET ${_library} OR _library MATCHES "^Qt6::(Core|Gui|Widgets|Network)$")
      continue() # the kind's own (the views bring Qt Network), or a plain library name
    endif()
    get_target_property(_imported ${_library} IMPORTED)
    get_target_property(_definitions ${_library} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(_options ${_library} INTERFACE_COMPILE_OPTIONS)
    if(_imported AND (_definitions OR _options))
      list(APPEND _extra ${_library})
      string(MAKE_C_IDENTIFIER "${_library}" _id)
      string(APPEND _pch "_${_id}")
    endif()
  endforeach()
  if(NOT TARGET ${_pch})
    set(_source "${PROJECT_BINARY_DIR}/${_pch}.cpp")
    file(CONFIGURE OUTPUT "${_source}" CONTENT "// The test programs' shared precompiled header.\n")
    add_library(${_pch} OBJECT "${_source}")
    set_target_properties(${_pch} PROPERTIES AUTOMOC OFF)
    tonvista_warnings(${_pch})
    set(_headers ${TONVISTA_PCH_STD} ${TONVISTA_PCH_JSON} ${TONVISTA_PCH_GTEST})
    target_link_libraries(${_pch} PRIVATE nlohmann_json::nlohmann_json Threads::Threads GTest::gtest GTest::gmock ${_extra})
    if(KIND STREQUAL "qt")
      target_link_libraries(${_pch} PRIVATE Qt6::Core)
      list(APPEND _headers ${TONVISTA_PCH_QT_CORE})
    elseif(KIND STREQUAL "widgets")
      target_link_libraries(${_pch} PRIVATE Qt6::Widgets Qt6::Network)
      list(APPEND _headers ${TONVISTA_PCH_QT_CORE} ${TONVISTA_PCH_QT_WIDGETS})
    endif()
    if("Qt6::Test" IN_LIST _extra)
      list(APPEND _headers <QSignalSpy> <QTest>)
    endif()
    target_precompile_headers(${_pch} PRIVATE ${_headers})
  endif()
  target_precompile_headers(${NAME} REUSE_FROM ${_pch})
endfunction()

# One test executable per library area: every .cpp in DIR becomes part of NAME.
# Extra arguments are libraries to link. Tests carry the label LABEL; tests of a suite
# whose name ends in "Threads" also carry the label "threads" (run under ThreadSanitizer).
function(tonvista_test_area NAME DIR LABEL)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${DIR}/*.cpp")
  if(NOT _sources)
    return()
  endif()
  set(_libraries ${ARGN})
  # The files with tests of a "Threads" suite, and the files without tests (helpers).
  set(_threads_sources "")
  set(_helper_sources "")
  foreach(_source ${_sources})
    file(STRINGS "${_source}" _tests REGEX "^(TYPED_)?TEST(_F|_P)?\\(")
    if(NOT _tests)
      list(APPEND _helper_sources "${_source}")
    elseif(_tests MATCHES "(^|;)TEST(_F|_P)?\\([A-Za-z0-9_]*Threads,")
      list(APPEND _threads_sources "${_source}")
    endif()
  endforeach()
  # Aggregate targets, so that each test stage builds only what it runs:
  # tonvista_tests holds every test program, tonvista_threads_tests those with "threads"
  # or "audio" tests (the ThreadSanitizer stage). The views' audio tests stay out of the
  # latter: the views run on the main thread only, and the engine's own audio tests cover
  # its threads under ThreadSanitizer without building every view a second time.
  set(_threads FALSE)
  if(LABEL STREQUAL "audio" AND NOT "tonvista_views" IN_LIST _libraries)
    set(_threads TRUE)
  elseif(_threads_sources)
    set(_threads TRUE)
    # The ThreadSanitizer stage runs only the "threads" tests of a unit area: its build of
    # the program holds only their files and the helpers.
    if(TONVISTA_SANITIZE STREQUAL "thread" AND NOT LABEL STREQUAL "audio")
      set(_sources ${_threads_sources} ${_helper_sources})
    endif()
  endif()
  add_executable(${NAME} ${_sources})
  tonvista_warnings(${NAME})
  set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TONVISTA_TEST_UNITY_BATCH})
  # GCC takes the files of a unity batch for headers and would warn that the tests' classes
  # derive from fixtures in an anonymous namespace: true of every test file, and harmless.
  target_compile_options(${NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if("tonvista_views" IN_LIST _libraries)
    tonvista_test_pch(${NAME} widgets ${_libraries})
  elseif("tonvista_engine" IN_LIST _libraries)
    tonvista_test_pch(${NAME} qt ${_libraries})
  else()
    tonvista_test_pch(${NAME} core ${_libraries})
  endif()
  if(NOT TARGET tonvista_tests)
    add_custom_target(tonvista_tests)
    add_custom_target(tonvista_threads_tests)
  endif()
  add_dependencies(tonvista_tests ${NAME})
  if(_threads)
    add_dependencies(tonvista_threads_tests ${NAME})
  endif()
  target_link_libraries(${NAME} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${NAME}
    TEST_FILTER "-*Threads.*"
    PROPERTIES LABELS "${LABEL}"
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${NAME}
    TEST_FILTER "*Threads.*"
    TEST_LIST ${NAME}_THREADS_TESTS
    DISCOVERY_TIMEOUT 60)
  # PROPERTIES cannot carry a list of labels through discovery: label them afterwards.
  set(_labels "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_threads_labels.cmake")
  file(WRITE "${_labels}"
    "if(${NAME}_THREADS_TESTS)\n"
    "  set_tests_properties(\${${NAME}_THREADS_TESTS} PROPERTIES LABELS \"${LABEL};threads\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels}")
endfunction()
