# The connected screen's canvas: the cost of a layout change and the frame
# time of a drag step with 10, 100 and 300 tiles, and the per-move cost of a
# drag step in the canvas. Run under an X server:
#   tests/gui/with-x.sh <build>/bench/canvas_bench
find_package(Qt5 REQUIRED COMPONENTS Gui Quick Test)
tavrelo_bench(canvas_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/Clients/PcClient/ControlUI/CanvasSceneHarness.h
  DEPS ControlUI QmlResources Qt5::Gui Qt5::Quick Qt5::Test)
target_include_directories(canvas_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/Clients/PcClient/ControlUI)
target_compile_definitions(canvas_bench PRIVATE TAVRELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_target_properties(canvas_bench PROPERTIES AUTOMOC ON)
