# The client program's start: process start to tray icon embedded, the
# hand-over of a second start, and the idle client's resident memory, each
# against a minimal Qt Quick tray program (pcclient_tray_reference). Needs an
# X server with a tray host: run it as
#   tests/gui/with-x.sh <build>/bench/pcclient_bench [rounds]
find_package(X11 REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Widgets Qml Quick)
tavrelo_bench(pcclient_tray_reference
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcclient_tray_reference.cpp
  DEPS Qt5::Widgets Qt5::Qml Qt5::Quick)
tavrelo_bench(pcclient_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcclient_bench.cpp
  DEPS TestSupport X11::X11)
target_compile_definitions(pcclient_bench PRIVATE VANTORRA_CLIENT_PATH="$<TARGET_FILE:VantorraClient>"
  TRAY_REFERENCE_PATH="$<TARGET_FILE:pcclient_tray_reference>")
add_dependencies(pcclient_bench VantorraClient pcclient_tray_reference)
