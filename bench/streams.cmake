# The live path from a synthetic 1920x1080 BGRA provider through the lossy
# image stream and the media stream to the display-server simulator (in a
# child process) over loopback, against ffmpeg encoding the same frames with
# libvpx. Run: <build>/bench/streams_bench [frames]  (default 300), or
# <build>/bench/streams_bench 10000 rss for the resident-memory run;
# STREAMS_BENCH_THREADS=1 adds the CPU seconds of every thread.
tavrelo_bench(streams_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/streams_bench.cpp
          ${PROJECT_SOURCE_DIR}/tests/DisplaySim/Src/SimMediaStreamReceiver.cpp
  DEPS ImageStream DisplaySim)
target_include_directories(streams_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/DisplaySim/Include
                                                 ${PROJECT_SOURCE_DIR}/tests/Api)
