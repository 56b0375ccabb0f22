# The client layer's connect to a session against the simulator, beside the
# bare SDK connection, and the session lock's waits meanwhile.
tavrelo_bench(connect_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connect_bench.cpp
  DEPS ClientLayer PlatformScreenScraper DisplaySim TestSupport)
