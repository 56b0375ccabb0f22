# Joining a session with 50, 200 and 800 media and 30 users in the QML scene:
# the time until the scene shows them all and the longest GUI-thread stall,
# against making the same items alone; and joining a display whose posts
# have thumbnails, against the same posts without and beside the floor of
# decoding and scaling their pictures alone. Run under an X server:
#   tests/gui/with-x.sh <build>/bench/session_bench [rounds]
find_package(Qt5 REQUIRED COMPONENTS Gui Quick Widgets)
find_package(JPEG REQUIRED)
# The pings' own connection to the X server.
find_package(X11 REQUIRED)
# libyuv ships no pkg-config file.
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
tavrelo_bench(session_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/session/SessionBench.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session/FirstCase.cpp ${CMAKE_CURRENT_LIST_DIR}/session/JoinCase.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session/ThumbnailsCase.cpp ${CMAKE_CURRENT_LIST_DIR}/session/LeaveCase.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session/RejoinCase.cpp ${CMAKE_CURRENT_LIST_DIR}/session/MemoryCase.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session/SessionsCase.cpp ${CMAKE_CURRENT_LIST_DIR}/session/QuitCase.cpp
  DEPS ControlUI QmlResources ClientLayer DisplaySim PlatformMemory PlatformScreenScraper TestSupport Qt5::Gui Qt5::Quick
       Qt5::Widgets JPEG::JPEG X11::X11 ${LIBYUV_LIBRARY})
target_include_directories(session_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/Clients/PcClient/ControlUI
  ${PROJECT_SOURCE_DIR}/tests/Api ${LIBYUV_INCLUDE_DIR})
target_compile_definitions(session_bench PRIVATE TAVRELO_BENCH_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
# The quit case runs the program itself.
target_compile_definitions(session_bench PRIVATE VANTORRA_CLIENT_PATH="$<TARGET_FILE:VantorraClient>")
add_dependencies(session_bench VantorraClient)
