# VP8 encoding against libvpx called directly and vpxenc, JPEG decoding
# against libjpeg called directly in the same process.
find_package(JPEG REQUIRED)
pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
tavrelo_bench(codecs_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_bench.cpp
  DEPS Image VideoEncode TestSupport PkgConfig::VPX JPEG::JPEG)
# The encoder's thread rule, which every VP8 contender follows.
target_include_directories(codecs_bench PRIVATE ${PROJECT_SOURCE_DIR}/Common/VideoEncode/Src)
