# Screen capture of one 1920x1080 monitor through the scraper, against
# ffmpeg's x11grab on the same X server (client and X server CPU), and the
# age of the captured picture. Needs an X server:
#   tests/gui/with-x.sh --no-tray <build>/bench/capture_bench [rounds]
find_package(X11 REQUIRED)
tavrelo_bench(capture_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp
  DEPS PlatformScreenScraper X11::X11)
