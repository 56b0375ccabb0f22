# SDK connection set-up and loss detection against the display-server simulator.
tavrelo_bench(sdk_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_bench.cpp DEPS Api DisplaySim TestSupport)
target_include_directories(sdk_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Api)
