# The user's guide (docs/): the checks of its tables and shown programs
# against the code, and every program under docs/examples/ run as a program
# test with its expected output, as tests/programs/ are.
add_executable(qob_docs_tests ${CMAKE_CURRENT_LIST_DIR}/guide_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/docs_check_support.cpp)
target_link_libraries(qob_docs_tests PRIVATE qob_host GTest::gtest GTest::gtest_main)
target_include_directories(qob_docs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qob_docs_tests PRIVATE QOB_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
add_test(NAME unit/docs COMMAND qob_docs_tests --gtest_brief=1)
set_tests_properties(unit/docs PROPERTIES ENVIRONMENT "${QOB_TEST_ENV}")

if(TARGET qob)
  file(GLOB_RECURSE guide_programs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/examples/*.qob)
  foreach(program IN LISTS guide_programs)
    get_filename_component(dir ${program} DIRECTORY)
    get_filename_component(name ${program} NAME_WE)
    # Files a program includes lie in its <name>.files/ and have no .out.
    if(NOT EXISTS ${dir}/${name}.out)
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/docs/examples ${dir}/${name})
    add_test(NAME docs/${rel}
      COMMAND ${CMAKE_COMMAND} -DQOB=$<TARGET_FILE:qob> -DPROGRAM=${program}
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/docs/${rel}
              -P ${CMAKE_CURRENT_LIST_DIR}/../run_program.cmake)
    set_tests_properties(docs/${rel} PROPERTIES ENVIRONMENT "${QOB_TEST_ENV}"
                         SKIP_REGULAR_EXPRESSION "SKIPPED: ")
  endforeach()
endif()

# The guide's whole game played in the screen window on an X server of its
# own (Xvfb), from outside as a person plays it, what it shows read from
# screenshots; needs xvfb, x11-apps, xdotool, imagemagick and tesseract-ocr.
if(TARGET qob)
  add_test(NAME docs/game_window
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/game_window_test.sh $<TARGET_FILE:qob>
            ${CMAKE_CURRENT_BINARY_DIR}/game_window)
  # SDL's desktop libraries keep allocations until exit: no leak checks here.
  # Its screenshots and their reading take minutes on a busy machine.
  set_tests_properties(docs/game_window PROPERTIES TIMEOUT 600 ENVIRONMENT
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
