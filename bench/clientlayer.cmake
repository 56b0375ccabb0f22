# The SDK listener under a million mixed notifications, and behind a slow
# observer, against a logged-on client of the simulator.
# Run: <build>/bench/clientlayer_bench [notifications] [slow notifications]
tavrelo_bench(clientlayer_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/clientlayer_bench.cpp
  DEPS ClientLayer DisplaySim TestSupport)
target_include_directories(clientlayer_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Api)
