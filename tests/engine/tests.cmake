# The engine tests run script procedures (sprite events) through the window
# layer's script fixture, which builds on the machine tests' context fixture.
target_sources(qob_engine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../windows/script_windows_support.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/../runtime/vm/vm_fixture_support.cpp)

# A game in the screen window on an X server of its own (Xvfb): screenshot
# and click from outside; needs xvfb, x11-apps, xdotool and imagemagick.
if(TARGET qob)
  add_test(NAME engine/game_screen
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/loop/game_screen_test.sh $<TARGET_FILE:qob>
            ${CMAKE_CURRENT_BINARY_DIR}/game_screen)
  # As for the windows' screen test: SDL's desktop libraries keep
  # allocations until exit, so leak checking is off for this run.
  set_tests_properties(engine/game_screen PROPERTIES TIMEOUT 240 ENVIRONMENT
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# SIGTERM ends qob in every kind of wait, headless and in the screen window
# (Xvfb); leak checking is off as for the other screen-window runs.
if(TARGET qob)
  add_test(NAME engine/signal_end
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/loop/signal_end_test.sh $<TARGET_FILE:qob>
            ${CMAKE_CURRENT_BINARY_DIR}/signal_end)
  set_tests_properties(engine/signal_end PROPERTIES TIMEOUT 300 ENVIRONMENT
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
