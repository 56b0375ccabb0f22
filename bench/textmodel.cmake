# Every text model getter on a 2,000-entry catalogue made by msgfmt, beside
# the same getters built on the C library's dcgettext.
tavrelo_bench(textmodel_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/textmodel_bench.cpp
  DEPS TextModel Localize Logger Foundation TestSupport)
