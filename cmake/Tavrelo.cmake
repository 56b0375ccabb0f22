# Project-wide build helpers: warnings, sanitizers, one static library per
# component folder, one GoogleTest executable per component.

set(TAVRELO_WARNINGS -Wall -Wextra)

# lld links the test executables in about half the time of the default linker.
find_program(TAVRELO_LLD ld.lld REQUIRED)
add_link_options(-fuse-ld=lld)

if(TAVRELO_SANITIZE)
  string(REPLACE "," ";" _san_list "${TAVRELO_SANITIZE}")
  set(_san_flags "")
  foreach(s ${_san_list})
    list(APPEND _san_flags "-fsanitize=${s}")
  endforeach()
  # Every undefined behaviour ends the program, whatever the run's options,
  # but for the type check of virtual calls, which the run's halt_on_error
  # decides: that check reads the object's type through a pipe it opens, and
  # in a program whose open-file limit is used up it fails on sound calls.
  add_compile_options(${_san_flags} -fno-omit-frame-pointer -fno-sanitize-recover=undefined -fsanitize-recover=vptr)
  add_link_options(${_san_flags})
endif()

# tavrelo_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Public headers live in ./Include, sources in ./Src.
function(tavrelo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${TAVRELO_WARNINGS})
  # A component's sources are compiled together in batches, which parse the
  # headers they share (the standard library, Qt) once per batch.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TAVRELO_BATCH_BUILD})
endfunction()

# tavrelo_test(<name> SOURCES ... [DEPS ...] [LABELS label] [ENVIRONMENT VAR=value]
#              [RESOURCE_LOCK name] [CPU_BOUND Suite.Case ...])
# RESOURCE_LOCK names what the tests hold alone (a fixed port), so ctest -j
# never runs two holders at once; with TAVRELO_TEST_PRIVATE_NETWORK each such
# test gets a network namespace of its own instead.
# CPU_BOUND names the cases that keep a core busy from start to end (the
# program started again and again, a session set up a hundred times). The
# test command runs twice as many tests as there are cores, counting on most
# of them waiting; these run alone instead, since beside two others on two
# cores they took twice as long and came close to their goal of half a
# minute, while what they hold the machine for is a few seconds each.
function(tavrelo_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT;RESOURCE_LOCK;CPU_BOUND" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  # In the optimised configuration the code under test is optimised; the
  # tests' own code needs little of it, and -O2 would double its compile time.
  target_compile_options(${name} PRIVATE ${TAVRELO_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  # Every test case starts the executable anew: a fixed load address spares
  # each start the relocation of its (instrumented) data.
  target_link_options(${name} PRIVATE -no-pie)
  # Test sources of one executable are compiled together in batches: most of
  # a test source's compile time is the test framework and the standard
  # library it instantiates, which a batch pays once.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TAVRELO_BATCH_BUILD})
  target_compile_definitions(${name} PRIVATE
    TAVRELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAVRELO_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # A test that holds a fixed port runs in a network namespace of its own
  # where it can, so it needs no lock against the others.
  if(A_RESOURCE_LOCK AND TAVRELO_TEST_PRIVATE_NETWORK)
    get_target_property(_emulator ${name} CROSSCOMPILING_EMULATOR)
    set(_launchers ${PROJECT_SOURCE_DIR}/tests/private-network.sh)
    if(_emulator)
      list(APPEND _launchers ${_emulator})
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${_launchers}")
    set(A_RESOURCE_LOCK "")
  endif()
  # Empty values would vanish from the list and shift the pairs.
  set(_props TIMEOUT 300)
  # gtest_discover_tests hands the properties to its build step as one flat
  # list, so a value that is itself a list would be split into property names.
  foreach(_prop LABELS ENVIRONMENT RESOURCE_LOCK)
    list(LENGTH A_${_prop} _count)
    if(_count GREATER 1)
      message(FATAL_ERROR "tavrelo_test(${name}): ${_prop} takes one value")
    endif()
    if(A_${_prop})
      list(APPEND _props ${_prop} "${A_${_prop}}")
    endif()
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  if(A_CPU_BOUND)
    # The cases are known only once the executable lists them, when ctest
    # reads the list above; this file is read after it, and a name that is
    # not among them stops ctest instead of leaving a case unmarked.
    set(_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_cpu_bound.cmake")
    file(WRITE "${_file}" "foreach(_case IN ITEMS ${A_CPU_BOUND})
  list(FIND ${name}_TESTS \"\${_case}\" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR \"${name} has no test case \${_case}\")
  endif()
  set_tests_properties(\"\${_case}\" PROPERTIES RUN_SERIAL TRUE)
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_file}")
  endif()
endfunction()

# tavrelo_bench(<name> SOURCES ... [DEPS ...])
function(tavrelo_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  target_compile_options(${name} PRIVATE ${TAVRELO_WARNINGS})
endfunction()
