# The idle client program's wake-ups per second and CPU, on the connect
# screen and connected to the display simulator with nothing shared, each
# with the remote control off and on, from /proc; against another build of
# the client given with --reference. Run it in a private network under an X
# server with a tray host:
#   tests/private-network.sh tests/gui/with-x.sh <build>/bench/idle_bench
#       [--seconds N] [--rounds N] [--reference PATH]
tavrelo_bench(idle_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/idle_bench.cpp
  DEPS TestSupport)
target_compile_definitions(idle_bench PRIVATE VANTORRA_CLIENT_PATH="$<TARGET_FILE:VantorraClient>"
  DISPLAY_SIM_PATH="$<TARGET_FILE:display-sim>")
add_dependencies(idle_bench VantorraClient display-sim)
