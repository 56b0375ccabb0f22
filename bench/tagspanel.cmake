# The tags panel's rebuild with 200 tags over 2,000 listed displays. Run under
# an X server:
#   tests/gui/with-x.sh <build>/bench/tagspanel_bench
find_package(Qt5 REQUIRED COMPONENTS Gui Quick Widgets)
tavrelo_bench(tagspanel_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tagspanel_bench.cpp
  DEPS ControlUI QmlResources ClientLayer TestSupport Qt5::Gui Qt5::Quick Qt5::Widgets)
target_include_directories(tagspanel_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Clients/PcClient/ControlUI)
