# Data store: typed Set/Get against the same statements on raw SQLite, and
# the time to open an existing 1 MiB store.
find_package(SQLite3 REQUIRED)
tavrelo_bench(datastore_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/datastore_bench.cpp
  DEPS DataStore SQLite::SQLite3)
