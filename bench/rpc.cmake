# Remote-call round trips with 1, 8 and 32 callers on one connection against
# TCP ping-pongs of the same sizes and caller counts, in interleaved rounds.
tavrelo_bench(rpc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_bench.cpp DEPS Rpc Transport TestSupport)
