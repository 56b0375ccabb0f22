# A served video file pulled by the display-server simulator over loopback in
# reads of 1 and 8 MiB, next to plain TCP sockets doing the same pull; the
# peak resident memory of the pull, and how soon a cancelled read stops.
# Run: <build>/bench/videofile_bench [megabytes] [rounds]  (default 256 7)
tavrelo_bench(videofile_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/videofile_bench.cpp
  DEPS ApiMedia DisplaySim TestSupport)
target_include_directories(videofile_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Api)
