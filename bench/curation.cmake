# Image upload and thumbnail decoding against the display-server simulator,
# next to plain TCP sockets and the codecs called directly; network
# administration calls next to empty remote calls, alone and from threads.
tavrelo_bench(curation_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/curation_bench.cpp
  DEPS Api DisplaySim TestSupport Image Transport Rpc)
target_include_directories(curation_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Api)
