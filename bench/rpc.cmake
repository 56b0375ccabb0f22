# Remote-call round trip against a plain TCP ping-pong of the same sizes.
tavrelo_bench(rpc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_bench.cpp DEPS Rpc Transport TestSupport)
