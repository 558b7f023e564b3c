# Long proofs of the game cycle against the game-master simulator and a fresh
# stand-in database: a headless station process (game_station) that the
# tests start, stop and kill.  Included from tests/system/CMakeLists.txt.
add_executable(game_station ${CMAKE_CURRENT_LIST_DIR}/game_station.cpp)
target_link_libraries(game_station PRIVATE rt_wiring rt_board rt_game rt_db rt_link)

add_executable(game_proof_tests ${CMAKE_CURRENT_LIST_DIR}/test_game_proof.cpp)
target_link_libraries(game_proof_tests PRIVATE rt_simtest rt_testsupport GTest::gtest_main)
target_compile_definitions(game_proof_tests PRIVATE GAME_STATION_BIN="$<TARGET_FILE:game_station>")
add_dependencies(game_proof_tests game_station)
# Each proof runs a station and the game master beside the test program: it
# takes two of the run's parallel slots. The twenty-station proof runs
# twenty-one programs at once and so runs alone.
set(RT_GAME_PROOF_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sim/lsan.supp")
gtest_discover_tests(game_proof_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "-GameProof.TwentyStationsPlayOneTable"
  PROPERTIES ENVIRONMENT "${RT_GAME_PROOF_ENV}" TIMEOUT 900 PROCESSORS 2)
add_test(NAME GameProof.TwentyStationsPlayOneTable
         COMMAND game_proof_tests --gtest_filter=GameProof.TwentyStationsPlayOneTable)
set_tests_properties(GameProof.TwentyStationsPlayOneTable PROPERTIES
  ENVIRONMENT "${RT_GAME_PROOF_ENV}" TIMEOUT 900 RUN_SERIAL ON)
