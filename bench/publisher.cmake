# The publisher against the display-server simulator over loopback.
# publisher_bench hands the publisher a capture object of its own (one
# prepared frame), so its figures are the publisher's: instructions per
# ProvideFrame at two frame sizes (it runs itself under valgrind's
# callgrind), the robust-list look-up, and the pointer reports' queue
# against a slow display. Run: <build>/bench/publisher_bench [seconds]
tavrelo_bench(publisher_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/publisher_bench.cpp
  DEPS ClientLayer DisplaySim TestSupport)
target_include_directories(publisher_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Api)

# Window shares with the real X capture: frames per second per share with
# 1, 2 and 4 windows. Run: tests/gui/with-x.sh <build>/bench/publisher_capture_bench
find_package(X11 REQUIRED)
tavrelo_bench(publisher_capture_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/publisher_capture_bench.cpp
  DEPS ClientLayer PlatformScreenScraper DisplaySim TestSupport X11::X11)
target_include_directories(publisher_capture_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Api)
