# The live share of a real X screen: the painter and the display-server
# simulator (which decodes what arrives) in a child process, the scraper,
# the lossy image stream and the media stream in this one, over loopback;
# against ffmpeg's x11grab into libvpx, both at 30 fps. Needs an X server:
#   tests/gui/with-x.sh --no-tray <build>/bench/streams_bench [rounds] [frames]
#   tests/gui/with-x.sh --no-tray <build>/bench/streams_bench 1 10000 rss
#   taskset -c 4-7 tests/gui/with-x.sh --no-tray <build>/bench/streams_bench 3 300 load 2
find_package(X11 REQUIRED)
pkg_check_modules(STREAMS_VPX REQUIRED IMPORTED_TARGET vpx)
tavrelo_bench(streams_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/streams_bench.cpp
  DEPS ImageStream DisplaySim PlatformScreenScraper TestSupport X11::X11 PkgConfig::STREAMS_VPX)
target_include_directories(streams_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/DisplaySim/Include
                                                 ${PROJECT_SOURCE_DIR}/tests/Api
                                                 ${PROJECT_SOURCE_DIR}/tests/Api/ImageStream
                                                 ${PROJECT_SOURCE_DIR}/Common/VideoEncode/Src)
