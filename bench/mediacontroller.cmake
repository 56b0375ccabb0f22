# The media controller's model lock across remote calls, and thumbnail
# updates of 100 elements, against a logged-on client of the simulator.
# Run: <build>/bench/mediacontroller_bench [seconds of thumbnail updates]
tavrelo_bench(mediacontroller_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mediacontroller_bench.cpp
  DEPS ClientLayer DisplaySim TestSupport)
target_include_directories(mediacontroller_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Api)
