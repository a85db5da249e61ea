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

# One test executable per library area: every .cpp in DIR becomes part of NAME.
# Extra arguments are libraries to link. Tests carry the label LABEL; tests of a suite
# whose name ends in "Threads" also carry the label "threads" (run under ThreadSanitizer).
function(tonvista_test_area NAME DIR LABEL)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${DIR}/*.cpp")
  if(NOT _sources)
    return()
  endif()
  add_executable(${NAME} ${_sources})
  tonvista_warnings(${NAME})
  # Aggregate targets, so that each test stage builds only what it runs:
  # tonvista_tests holds every test program, tonvista_threads_tests those with "threads"
  # or "audio" tests (the ThreadSanitizer stage). The views' audio tests stay out of the
  # latter: the views run on the main thread only, and the engine's own audio tests cover
  # its threads under ThreadSanitizer without building every view a second time.
  if(NOT TARGET tonvista_tests)
    add_custom_target(tonvista_tests)
    add_custom_target(tonvista_threads_tests)
  endif()
  add_dependencies(tonvista_tests ${NAME})
  set(_threads FALSE)
  set(_libraries ${ARGN})
  if(LABEL STREQUAL "audio" AND NOT "tonvista_views" IN_LIST _libraries)
    set(_threads TRUE)
  else()
    foreach(_source ${_sources})
      file(STRINGS "${_source}" _suites REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]*Threads,")
      if(_suites)
        set(_threads TRUE)
        break()
      endif()
    endforeach()
  endif()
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
