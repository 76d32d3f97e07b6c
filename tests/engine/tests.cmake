# The engine tests run script procedures (sprite events) through the window
# layer's script fixture, which builds on the machine tests' context fixture.
target_sources(qob_engine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../windows/script_windows_support.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/../runtime/vm/vm_fixture_support.cpp)
