# The upgrade thread's cancel-to-stopped time, during the transfer and
# during the connect.
tavrelo_bench(upgrade_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/upgrade_bench.cpp
  DEPS ClientUpgrade UpgradeTestServer TestSupport)
