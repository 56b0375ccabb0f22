# HTTP server throughput and memory on loopback.
tavrelo_bench(http_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_bench.cpp DEPS HttpServer TestSupport)
