# Run by ctest as it starts (the test folder's TEST_INCLUDE_FILES): lists
# the tests of one GoogleTest program and adds one ctest test per test
# suite, which runs that suite's tests in one process. Most of a test's
# cost in the sanitizer builds is the process around it (loading the
# libraries, the sanitizer's set-up and its leak scan at exit), so a
# process a suite instead of a process a test saves most of it; the leak
# scan still runs at the end of every suite.
#
# A parameterised suite ("Values/Suite") keeps one process a test: its
# cases are heavy and written apart to run side by side.
#
# A suite's tests whose full name contains "Threaded" start threads: they
# run as a test of their own, "<suite>.Threaded", labelled "threads", which
# the ThreadSanitizer build runs; the others keep the plain name.
#
# A program that is missing or whose listing fails leaves one test in its
# place that always fails, so that no run passes without its tests. The
# entry carries "threads" when the program holds threaded tests (a source
# of its folder names "Threaded", the rule by which the ThreadSanitizer
# build picks what to make), so that the runs which select by that label
# fail too; the folder's own labels apply to it as to every test there.
#
# Set by the include file: ZO_EXE, ZO_PROGRAM, ZO_WORKDIR, ZO_SOURCE_DIR.

function(zo_failed_entry name)
  set(labels)
  file(GLOB_RECURSE srcs "${ZO_SOURCE_DIR}/*.cpp")
  foreach(src IN LISTS srcs)
    file(STRINGS "${src}" threaded REGEX "Threaded" LIMIT_COUNT 1)
    if(threaded)
      set(labels threads)
      break()
    endif()
  endforeach()
  if(labels)
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
  endif()
endfunction()

if(NOT EXISTS "${ZO_EXE}")
  # Not built in this build (the ThreadSanitizer build makes only the
  # programs that hold threaded tests, so the others carry no label it
  # selects by).
  add_test("${ZO_PROGRAM}_NOT_BUILT" "${ZO_PROGRAM}_NOT_BUILT")
  zo_failed_entry("${ZO_PROGRAM}_NOT_BUILT")
  return()
endif()

execute_process(COMMAND "${ZO_EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${ZO_WORKDIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  # The entry shows what the listing said and fails, rather than listing
  # again: a fault seen only now and then (a race at start-up) could pass a
  # second try.
  string(REPLACE ";" "," err "${err}")
  add_test("${ZO_PROGRAM}_LIST_FAILED" sh -c "echo \"$1\" && false" sh
           "${ZO_EXE} --gtest_list_tests ended with ${rc}:\n${err}")
  zo_failed_entry("${ZO_PROGRAM}_LIST_FAILED")
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  # Comments ("  # GetParam() = ...") follow a name after two spaces.
  string(REGEX REPLACE "  +#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(plain_${key})
    set(threaded_${key})
  elseif(line MATCHES "^  +([^ ]+)$" AND NOT suite STREQUAL "")
    set(full "${suite}.${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(full MATCHES "Threaded")
      list(APPEND threaded_${key} "${full}")
    else()
      list(APPEND plain_${key} "${full}")
    endif()
  endif()
endforeach()

# A suite's tests share its process, so they share its time-out too: the
# runner's default per test, for each test it holds, up to half an hour.
function(zo_suite_test name tests labels)
  list(LENGTH tests count)
  list(JOIN tests ":" filter)
  math(EXPR timeout "300 * ${count}")
  if(timeout GREATER 1800)
    set(timeout 1800)
  endif()
  add_test("${name}" "${ZO_EXE}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${ZO_WORKDIR}" TIMEOUT ${timeout})
  if(NOT labels STREQUAL "")
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
  endif()
endfunction()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(suite MATCHES "/")
    # A parameterised suite ("Values/Suite") holds one heavy case a value,
    # written apart so that they run side by side: one process each.
    foreach(test IN LISTS plain_${key})
      zo_suite_test("${test}" "${test}" "")
    endforeach()
    foreach(test IN LISTS threaded_${key})
      zo_suite_test("${test}" "${test}" "threads")
    endforeach()
    continue()
  endif()
  if(plain_${key})
    zo_suite_test("${suite}" "${plain_${key}}" "")
  endif()
  if(threaded_${key})
    zo_suite_test("${suite}.Threaded" "${threaded_${key}}" "threads")
  endif()
endforeach()
