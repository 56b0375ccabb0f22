# The connecting screen's logic under a flood of discovery datagrams with
# tags: resident memory and the longest stall of the GUI thread, during the
# flood and after it, beside the same logic holding a full table quietly, in
# interleaved rounds.
#   connecting_bench [FLOOD_SECONDS [AFTER_SECONDS [ROUNDS]]]   (default 3, 5 and 7)
find_package(Qt5 REQUIRED COMPONENTS Core)
tavrelo_bench(connecting_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connecting_bench.cpp
  DEPS ControlUI ApiDiscovery Discovery TestSupport Qt5::Core)
target_include_directories(connecting_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Clients/PcClient/ControlUI)
