# Fuzz targets, one per input that comes from outside: each
# tests/fuzz/<target>_fuzz.cpp (adding one needs no edit here). In a build
# with QOB_FUZZ (clang, see scripts/fuzz) each is a libFuzzer program
# qob_fuzz_<target>; in every other build each is a replay program that the
# tests run over the target's corpus and its saved findings.
set(QOB_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
# A replayed input may not ask for one block of more than 2 GiB: no loader
# needs that much at once (the program pools lie below 2 GiB), so a block
# that size comes from a count read from the input before it was checked.
string(REPLACE "detect_leaks=1" "detect_leaks=1:max_allocation_size_mb=2048" QOB_FUZZ_REPLAY_ENV "${QOB_TEST_ENV}")
file(GLOB QOB_FUZZ_SOURCES CONFIGURE_DEPENDS ${QOB_FUZZ_DIR}/*_fuzz.cpp)
# What every target shares (the set-up, and a replay program's main) is
# compiled once for all of them.
add_library(qob_fuzz_support OBJECT ${QOB_FUZZ_DIR}/fuzz_support.cpp)
if(NOT QOB_FUZZ)
  target_sources(qob_fuzz_support PRIVATE ${QOB_FUZZ_DIR}/replay_main.cpp)
endif()
target_link_libraries(qob_fuzz_support PUBLIC qob_host)
target_include_directories(qob_fuzz_support PUBLIC ${QOB_FUZZ_DIR})
foreach(source IN LISTS QOB_FUZZ_SOURCES)
  get_filename_component(target ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" target ${target})
  if(QOB_FUZZ)
    set(program qob_fuzz_${target})
    add_executable(${program} ${source})
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  else()
    set(program qob_fuzz_${target}_replay)
    add_executable(${program} ${source})
    set(inputs ${QOB_FUZZ_DIR}/corpus/${target})
    if(EXISTS ${QOB_FUZZ_DIR}/findings/${target})
      list(APPEND inputs ${QOB_FUZZ_DIR}/findings/${target})
    endif()
    add_test(NAME fuzz/${target} COMMAND ${program} ${inputs})
    set_tests_properties(fuzz/${target} PROPERTIES ENVIRONMENT "${QOB_FUZZ_REPLAY_ENV}")
  endif()
  target_link_libraries(${program} PRIVATE qob_fuzz_support)
  target_compile_definitions(${program} PRIVATE QOB_FUZZ_INCLUDE_DIR="${QOB_FUZZ_DIR}/include/")
endforeach()
