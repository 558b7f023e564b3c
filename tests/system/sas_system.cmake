# The running terminal polled by the SAS host simulator (a bill, a game, meters, a lock, tickets, AFT), and
# killed where money is in flight (a note being stacked, a hand-pay before its commit). Each runs the
# terminal and its simulators beside the test program: two of the run's parallel slots.
add_executable(sas_proof_tests ${CMAKE_CURRENT_LIST_DIR}/test_sas_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_sas_ticket_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_sas_aft_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_money_kill_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_cashout_kill_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_money_settle_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_first_ticket_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_silent_db_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_slow_db_stop_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_startup_reads_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_device_stop_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/test_ticket_run_proof.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/app_system_support.cpp
                               ${CMAKE_SOURCE_DIR}/tests/sim/SimProcess.cpp)
target_include_directories(sas_proof_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/sim ${CMAKE_CURRENT_LIST_DIR}
                           ${CMAKE_SOURCE_DIR}/sim/sashost ${CMAKE_SOURCE_DIR})
target_link_libraries(sas_proof_tests PRIVATE rt_sashost rt_simdevices rt_link rt_db rt_testsupport GTest::gtest_main)
target_compile_definitions(sas_proof_tests PRIVATE
  GAMEMASTER_BIN="$<TARGET_FILE:gamemaster>"
  TERMINAL_BIN="$<TARGET_FILE:roulette_terminal>"
  RT_TEST_ASSET_DIR="${RT_ASSET_DIR}")
add_dependencies(sas_proof_tests gamemaster roulette_terminal rt_assets)
gtest_discover_tests(sas_proof_tests DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/app_lsan.supp" TIMEOUT 420 PROCESSORS 2)
