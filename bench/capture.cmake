# Screen capture of one 1920x1080 monitor through the scraper, against
# ffmpeg's x11grab on the same X server and a plain memcpy of one frame.
# Needs an X server: run it as tests/gui/with-x.sh <build>/bench/capture_bench
find_package(X11 REQUIRED)
tavrelo_bench(capture_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp
  DEPS PlatformScreenScraper X11::X11)
