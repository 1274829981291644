# GoogleTest on both builds.  The host build uses the distribution's
# packaged GoogleTest; the Windows build compiles it from /usr/src/googletest
# with the cross compiler.
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  # GoogleTest 1.11 and later define these aliases themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# tessel_add_test(name SOURCES ... LIBRARIES ...)
# One test program.  On the host every test case is its own CTest test; under
# Wine the whole program is one CTest test, since each process start costs a
# Wine start.
function(tessel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main tessel_options)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tessel_add_locale_test(name SOURCES ... LIBRARIES ... LOCALES ...)
# One test program run once per Unix locale name in LOCALES (en_US.UTF-8,
# de_DE.UTF-8, C, ...): CTest test <name>.<locale> runs it with the
# environment LANG=<locale> and LC_ALL and LC_MESSAGES empty, so that the
# program starts with that locale as the user's, on the host and under Wine
# alike.  The program reads LANG to pick its expectations.  Under Wine a
# locale that is not installed on the machine falls back to English, so the
# locales used here are the ones scripts/setup-debian.sh generates.  The
# whole program is one test per locale on both builds; under Wine each runs
# alone (see below).
function(tessel_add_locale_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LOCALES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main tessel_options)
  foreach(locale IN LISTS ARG_LOCALES)
    add_test(NAME ${name}.${locale} COMMAND ${name})
    set_tests_properties(${name}.${locale} PROPERTIES ENVIRONMENT "LANG=${locale};LC_ALL=;LC_MESSAGES=")
    if(WIN32)
      # Wine keeps the user's locale settings in the prefix's registry and
      # rewrites them when a program starts with another locale, so a
      # program running beside it could read another locale's formats.
      set_tests_properties(${name}.${locale} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()
