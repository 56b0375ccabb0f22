# The QML scene: its load to the first frame, the display list's rebuild and
# search with 2,000 displays, and the frame gaps under a burst of found
# events. Run under an X server:
#   tests/gui/with-x.sh <build>/bench/qmlscene_bench
find_package(Qt5 REQUIRED COMPONENTS Gui Quick Widgets)
tavrelo_bench(qmlscene_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qmlscene_bench.cpp
  DEPS ControlUI QmlResources ClientLayer TestSupport Qt5::Gui Qt5::Quick Qt5::Widgets)
target_include_directories(qmlscene_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Clients/PcClient/ControlUI)
