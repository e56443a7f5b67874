include(GoogleTest)

# Every libFuzzer target; the fuzz build builds this alone.
add_custom_target(fuzzers)

# quillmarsh_subdirectories(): adds every direct subfolder that has its own CMakeLists.txt,
# except tests/, which the folder adds itself when BUILD_TESTING is on.
function(quillmarsh_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT child STREQUAL "tests" AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quillmarsh_test(NAME n [LIVE|HEAVY|EXCLUSIVE] [TIMEOUT s] SOURCES ... LIBS ...): a GoogleTest program registered with CTest.
function(quillmarsh_test)
  cmake_parse_arguments(T "LIVE;HEAVY;EXCLUSIVE" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillmarsh_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS} (a test that ran alone takes HEAVY now)")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Hosts that tests start ask no real router for a port mapping and no public STUN server for
  # the inbound probe; a test that wants either sets its own.
  # LIVE tests run the programs as processes and take slots of the live-program count that
  # tests/live_programs.json gives, so ctest -j runs only a few of them at once beside the unit tests:
  # one slot each, two for HEAVY ones (windows, file transfers), all for EXCLUSIVE ones (sound that
  # must not run dry beside another live program).
  set(cost)
  if(T_EXCLUSIVE)
    set(cost RESOURCE_GROUPS live:4)
  elseif(T_HEAVY)
    set(cost RESOURCE_GROUPS live:2)
  elseif(T_LIVE)
    set(cost RESOURCE_GROUPS live:1)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT QUILLMARSH_DISABLE_PORT_MAPPING=
                       ENVIRONMENT_MODIFICATION QUILLMARSH_PROBE_STUN_SERVERS=set: ${cost})
endfunction()

# quillmarsh_fuzzer(NAME n SOURCES ... LIBS ... [SEEDS dir]): a target defining LLVMFuzzerTestOneInput.
# With QUILLMARSH_LIBFUZZER it is a real libFuzzer binary; otherwise it links our bounded random driver
# and runs under CTest, so every build exercises the target on mutated seeds.
function(quillmarsh_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(QUILLMARSH_LIBFUZZER)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${F_NAME})
  else()
    target_link_libraries(${F_NAME} PRIVATE quillmarsh_fuzz_driver)
    set(seed_args)
    if(F_SEEDS)
      set(seed_args ${F_SEEDS})
    endif()
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${seed_args})
    # A short bounded run here; the fuzz build runs libFuzzer for longer.
    set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz ENVIRONMENT QUILLMARSH_FUZZ_RUNS=3000)
  endif()
endfunction()

# quillmarsh_benchmark(NAME n SOURCES ... LIBS ...): a Google Benchmark program (not a test).
function(quillmarsh_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  # What several benches share lives in bench/shared.
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} quillmarsh_testing benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY QUILLMARSH_BENCHMARKS ${B_NAME})
endfunction()
