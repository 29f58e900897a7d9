# One static library per area. Sources are every .cpp below the area folder
# except tests (*_test.cpp), fuzz targets (*_fuzz.cpp) and programs (*_main.cpp).
# Headers sit beside their sources; the include root is the parent folder
# ("cores/" or "src/"), so includes read "usb-core/json/writer.h", "domain/session.h".
#
#   quillon_library(NAME usb_core [INCLUDE_ROOT dir] [DEPS ...] [TEST_DEPS ...]
#                   [SANITIZE] [EXCLUDE subdir...])
function(quillon_library)
  cmake_parse_arguments(Q "SANITIZE" "NAME;INCLUDE_ROOT" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  if(NOT Q_INCLUDE_ROOT)
    get_filename_component(Q_INCLUDE_ROOT "${CMAKE_CURRENT_SOURCE_DIR}/.." ABSOLUTE)
  endif()
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.S")
  set(_src "")
  set(_tests "")
  set(_fuzz "")
  foreach(f IN LISTS _all)
    set(_skip FALSE)
    foreach(ex IN LISTS Q_EXCLUDE)
      if(f MATCHES "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
        set(_skip TRUE)
      endif()
    endforeach()
    if(_skip)
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND _fuzz ${f})
    elseif(f MATCHES "(^|/)(main|[a-z0-9_]+_main)\\.cpp$")
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()

  if(_src)
    add_library(${Q_NAME} STATIC ${_src})
    target_include_directories(${Q_NAME} PUBLIC ${Q_INCLUDE_ROOT})
    target_compile_options(${Q_NAME} PRIVATE ${QUILLON_WARNINGS})
    target_link_libraries(${Q_NAME} PUBLIC ${Q_DEPS})
  else()
    add_library(${Q_NAME} INTERFACE)
    target_include_directories(${Q_NAME} INTERFACE ${Q_INCLUDE_ROOT})
    target_link_libraries(${Q_NAME} INTERFACE ${Q_DEPS})
  endif()

  if(QUILLON_TESTS AND _tests AND NOT QUILLON_FUZZ)
    add_executable(${Q_NAME}_tests ${_tests})
    target_compile_options(${Q_NAME}_tests PRIVATE ${QUILLON_WARNINGS})
    target_compile_definitions(${Q_NAME}_tests PRIVATE
      QUILLON_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      QUILLON_BINARY_DIR="${CMAKE_BINARY_DIR}"
      QUILLON_SHARED_CAPTURES="${QUILLON_SHARED_CAPTURES}")
    target_link_libraries(${Q_NAME}_tests PRIVATE ${Q_NAME} ${Q_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    # One label per test (gtest discovery cannot carry a list): the library's
    # name, with ".sanitize" when its tests also run under the sanitizers, so
    # "ctest -L sanitize" and "ctest -L <library>" both select by regex.
    set(_labels ${Q_NAME})
    if(Q_SANITIZE)
      set(_labels ${Q_NAME}.sanitize)
      set_property(GLOBAL APPEND PROPERTY QUILLON_SANITIZED_TESTS ${Q_NAME}_tests)
    endif()
    gtest_discover_tests(${Q_NAME}_tests
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS "${_labels}"
      DISCOVERY_TIMEOUT 60)
  endif()

  if(QUILLON_FUZZ)
    foreach(f IN LISTS _fuzz)
      get_filename_component(_fname ${f} NAME_WE)
      add_executable(${_fname} ${f})
      target_compile_options(${_fname} PRIVATE -fsanitize=fuzzer)
      target_link_options(${_fname} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${_fname} PRIVATE ${Q_NAME})
      set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZERS ${_fname})
      # Bounded run in CI over the seeds and the crashes found earlier, kept as
      # regression inputs in fuzz/<name>/ beside the target's own source. A
      # target without that folder would fuzz from nothing and prove little.
      get_filename_component(_fdir ${f} DIRECTORY)
      set(_corpus "${_fdir}/fuzz/${_fname}")
      if(NOT IS_DIRECTORY "${_corpus}")
        message(FATAL_ERROR "fuzz target ${_fname} has no seed folder ${_corpus}")
      endif()
      add_test(NAME fuzz.${_fname}
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer $<TARGET_FILE:${_fname}> ${_corpus})
      set_tests_properties(fuzz.${_fname} PROPERTIES LABELS fuzz TIMEOUT 300)
    endforeach()
  endif()
endfunction()
