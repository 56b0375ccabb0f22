# Display discovery: absorbing one datagram from each of 1,000 displays, the
# cost of one expiry sweep as the table grows (it must grow linearly), and a
# recent-displays ranking pass over 16 displays with 30 time stamps each.
tavrelo_bench(discovery_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/discovery_bench.cpp
  DEPS ApiDiscovery Discovery DataStore TestSupport)
