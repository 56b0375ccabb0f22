# The client program's start: process start to tray icon embedded, the
# hand-over of a second start, and the idle client's resident memory, each
# against a bare Qt tray application. Needs an X server with a tray host:
# run it as tests/gui/with-x.sh <build>/bench/pcclient_bench
find_package(X11 REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Widgets)
tavrelo_bench(pcclient_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcclient_bench.cpp
  DEPS TestSupport Qt5::Widgets X11::X11)
target_compile_definitions(pcclient_bench PRIVATE VANTORRA_CLIENT_PATH="$<TARGET_FILE:VantorraClient>")
add_dependencies(pcclient_bench VantorraClient)
