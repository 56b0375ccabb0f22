# The media manager against the display-server simulator over loopback:
# posting a 200 MB image-sized file next to plain TCP sockets posting the same
# file one-way in the same chunks (with each side's writer and receiver CPU
# against the reference's), the thumbnail callback of a 640x480 JPEG, and the
# audio delivery's pace while another thread waits on a slow remote call of
# the manager, and the peak memory while a 100 MB image goes over a 25 MB/s
# link.
# Run: <build>/bench/media_bench [megabytes] [rounds] [post|thumbnail|audio|link]
#      (default 200 7, every case)
#      <build>/bench/media_bench 0 [rounds] links [link]: posts over emulated
#      links, or only the one named (e.g. 20Mbit_100ms) (a delay line between
#      network namespaces, see tests/TestSupport/Include/DelayLine.h; needs
#      CAP_NET_ADMIN there and /dev/net/tun) against raw TCP over each, one
#      reference connection for all, with the writers' wake-ups a second
#      (down to 1.5 Mbit/s, where also over the post's last three seconds).
tavrelo_bench(media_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp
  DEPS ApiMedia DisplaySim TestSupport)
target_include_directories(media_bench PRIVATE ${PROJECT_SOURCE_DIR}/Api/Media/Src ${PROJECT_SOURCE_DIR}/tests/Api)
target_compile_definitions(media_bench PRIVATE TAVRELO_BENCH_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
