# Project-wide compiler settings and the helpers that add tests, benchmarks
# and fuzz targets.

# The compiler cache, shared by every clone and worktree: paths under the
# checkout reach it relative to the build folder, and the build folder
# stays out of its keys. It lives where ccache keeps it by default, the
# user's cache folder (~/.cache/ccache), bounded by its max_size (5 GiB
# unless configured otherwise).
find_program(ZO_CCACHE ccache)
if(ZO_CCACHE)
  set(launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${ZO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# Debug information and __FILE__ name source files relative to the
# checkout, whether the compiler sees them absolute or, through the cache,
# relative to the build folder; the build folder itself becomes ".".
# Objects built in one clone thus serve every other.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
file(RELATIVE_PATH up_to_source ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" up_to_source "${up_to_source}")
if(up_to_source MATCHES "^\\.\\.")
  add_compile_options(-ffile-prefix-map=${up_to_source}/=)
endif()
add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)

# Linking the test programs is a good part of a build: mold links them
# several times faster than the system's linker, so it is used where it
# is installed (scripts/deps installs it).
find_program(ZO_MOLD ld.mold)
if(ZO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra)
if(ZO_WERROR)
  add_compile_options(-Werror)
endif()

# Source files are UTF-8; string literals reach the program as CP932 (the
# text encoding of every string in the game). Clang cannot re-encode
# literals, so the fuzz build keeps UTF-8 ones; code that parses bytes
# writes them as escapes and so works either way.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-finput-charset=UTF-8>
                      $<$<COMPILE_LANGUAGE:CXX>:-fexec-charset=CP932>)
  # <chrono> spells the microsecond suffix with U+00B5, which CP932 lacks,
  # so the header does not compile under our execution charset. A copy of
  # it with "us" in that one place stands first on the include path.
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    if(EXISTS "${dir}/chrono")
      file(READ "${dir}/chrono" chrono_text)
      string(FIND "${chrono_text}" "\\u00b5s" at)
      if(NOT at EQUAL -1)
        string(REPLACE "\\u00b5s" "us" chrono_text "${chrono_text}")
        set(fix_dir "${CMAKE_BINARY_DIR}/cp932-fix")
        # Written beside and copied only when it differs, so configuring
        # again leaves its time alone and rebuilds nothing.
        file(WRITE "${fix_dir}/chrono.in" "${chrono_text}")
        configure_file("${fix_dir}/chrono.in" "${fix_dir}/chrono" COPYONLY)
        include_directories(BEFORE SYSTEM "${fix_dir}")
      endif()
      break()
    endif()
  endforeach()
endif()

if(ZO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZO_FUZZ needs clang")
  endif()
  # Line tables are all a fuzzer's reports need, as in the sanitizer builds.
  add_compile_options(-g1 -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZO_SANITIZE STREQUAL "address,undefined")
  # The sanitizer builds exist to run the tests: -O1 with line tables only
  # keeps their reports exact and compiles in about half the time of -O2 -g.
  add_compile_options(-O1 -g1
                      -fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ZO_SANITIZED=1)
elseif(ZO_SANITIZE STREQUAL "thread")
  add_compile_options(-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(ZO_SANITIZED=1)
elseif(NOT ZO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZO_SANITIZE must be address,undefined or thread")
endif()

find_package(Threads REQUIRED)

# Test programs and the libraries that only they link compile at -O1 with
# line tables: they are most of what is compiled, and their failures need no
# more. Under the sanitizers they compile at -O0, which keeps every check and
# compiles them in about two thirds of the time. The code under test keeps
# its build's flags.
function(zo_test_flags target)
  if(ZO_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O1 -g1)
  else()
    target_compile_options(${target} PRIVATE -O0 -g1)
  endif()
endfunction()

# One static library per folder, from every source file in it.
function(zo_add_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# One GoogleTest executable per folder, from every test source under it.
# ctest runs it one test suite a process (cmake/ZoSuiteTests.cmake lists
# the suites as ctest starts). Tests whose name contains "Threaded" start
# threads: a suite's such tests run as "<suite>.Threaded", with the label
# "threads", which the ThreadSanitizer build runs.
function(zo_add_test_exe name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(ZO_SANITIZE STREQUAL "thread")
    # ThreadSanitizer runs only the threaded tests: the program holds the
    # files that have some, and the helpers that have no test of their own.
    # Configuring again when one of them changes keeps the choice current.
    set(kept)
    foreach(src ${srcs})
      file(READ ${src} text)
      if(text MATCHES "Threaded" OR NOT text MATCHES "(^|\n)(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
        list(APPEND kept ${src})
      endif()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    endforeach()
    set(srcs ${kept})
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zo_test_support
                        GTest::gmock GTest::gtest_main Threads::Threads)
  zo_test_flags(${name})
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${suites} CONTENT
       "set(ZO_EXE \"$<TARGET_FILE:${name}>\")\nset(ZO_PROGRAM ${name})\nset(ZO_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")\nset(ZO_SOURCE_DIR \"${ARG_DIR}\")\ninclude(\"${PROJECT_SOURCE_DIR}/cmake/ZoSuiteTests.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites})
endfunction()

# A program whose tests GoogleTest's discovery lists leaves, when it is not
# built, an entry "<name>_NOT_BUILT" without labels, which the runs that
# select by label skip. This adds a second such entry that carries the
# labels of the program's tests, so that those runs fail too; the first
# stays for the runs that exclude a label (the tests labelled xvfb run
# apart from the rest, and only where a virtual X server is at hand).
# Call it after the program's gtest_discover_tests.
function(zo_label_not_built name)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_not_built.cmake)
  file(GENERATE OUTPUT ${file} CONTENT
       "if(NOT EXISTS \"$<TARGET_FILE:${name}>\")\n  add_test(${name}_NOT_BUILT_LABELLED ${name}_NOT_BUILT)\n  set_tests_properties(${name}_NOT_BUILT_LABELLED PROPERTIES LABELS \"${ARGN}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# A benchmark program; pairs BM_<x>_Ours / BM_<x>_Base are reported as ratios.
function(zo_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zo_bench_support)
  set_property(GLOBAL APPEND PROPERTY ZO_BENCHES ${name})
endfunction()

# A libFuzzer target.
function(zo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZO_FUZZERS ${name})
endfunction()
