# Catalogue lookup: pgettext on a 2,000-entry catalogue made by msgfmt,
# beside the C library's dcgettext on the same file.
tavrelo_bench(localize_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/localize_bench.cpp
  DEPS Localize Logger Foundation)
