# Included from tests/app/CMakeLists.txt (the sources stay here with the other whole-program tests).
set(RT_APP_SYSTEM_DIR ${CMAKE_SOURCE_DIR}/tests/system)
# The whole terminal, headless, against a fresh database and the game-master
# simulator: in the test process (keys, console, display) and as a process
# (start-up output, exit status, signals, shut-down order, log).
# (The SDL dummy drivers are set by the tests themselves.)
set(RT_APP_SYSTEM_ENV "LSAN_OPTIONS=suppressions=${RT_APP_SYSTEM_DIR}/app_lsan.supp")
# The terminal with its service console held open (a stop by signal meets it open).
add_executable(console_terminal ${RT_APP_SYSTEM_DIR}/console_terminal.cpp)
target_link_libraries(console_terminal PRIVATE rt_app)
foreach(t app_inprocess app_process start_anew_proof)
  add_executable(${t}_test ${RT_APP_SYSTEM_DIR}/test_${t}.cpp
                      ${RT_APP_SYSTEM_DIR}/app_system_support.cpp
                      ${CMAKE_SOURCE_DIR}/tests/sim/SimProcess.cpp)
  target_include_directories(${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/sim ${RT_APP_SYSTEM_DIR})
  target_link_libraries(${t}_test PRIVATE rt_app rt_testsupport GTest::gtest_main)
  target_compile_definitions(${t}_test PRIVATE
    GAMEMASTER_BIN="$<TARGET_FILE:gamemaster>"
    TERMINAL_BIN="$<TARGET_FILE:roulette_terminal>"
    RT_TEST_ASSET_DIR="${RT_ASSET_DIR}")
  target_compile_definitions(${t}_test PRIVATE CONSOLE_TERMINAL_BIN="$<TARGET_FILE:console_terminal>")
  add_dependencies(${t}_test gamemaster roulette_terminal console_terminal)
  add_dependencies(${t}_test rt_assets)
endforeach()
foreach(t app_inprocess app_process)
  gtest_discover_tests(${t}_test DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${RT_APP_SYSTEM_ENV}"
                       TIMEOUT 240)
endforeach()
# The terminal that starts anew: a stop asked at each of its moments, and its
# descriptors and name after the new start.
gtest_discover_tests(start_anew_proof_test DISCOVERY_MODE PRE_TEST
                     PROPERTIES ENVIRONMENT "${RT_APP_SYSTEM_ENV}" TIMEOUT 420)
