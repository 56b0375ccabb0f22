# The remote-control handler on loopback: GetIsConnected round trips and 100
# concurrent requests, against the same server with a trivial handler.
tavrelo_bench(remotecontrol_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/remotecontrol_bench.cpp
  DEPS RemoteControl HttpServer TestSupport)
target_include_directories(remotecontrol_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Clients/PcClient/RemoteControl)
