# Logger: statements filtered out by level, and lines written to a rolling
# file beside plain fprintf+fflush; SHA-1 beside OpenSSL.
tavrelo_bench(logger_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/logger_bench.cpp
  DEPS Logger Foundation)
find_package(OpenSSL 3 REQUIRED)
tavrelo_bench(sha1_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sha1_bench.cpp
  DEPS Foundation OpenSSL::Crypto)
