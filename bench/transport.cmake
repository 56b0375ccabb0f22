# Loopback throughput of the framed transport against plain TCP and TLS 1.2
# socket pairs moving the same bytes, in interleaved rounds.
find_package(OpenSSL 3 REQUIRED)
tavrelo_bench(transport_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_bench.cpp
  DEPS Transport TestSupport OpenSSL::SSL OpenSSL::Crypto)
