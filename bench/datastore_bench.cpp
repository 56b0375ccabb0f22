// Data store benchmark: 1,000 SetValueInt32 then 1,000 GetValueInt32 under one
// key, beside the same work done with prepared statements straight on SQLite
// (same schema, same pragmas); and the time to open an existing 1 MiB store
// beside opening it with SQLite and reading its schema version. Rounds
// interleave the two sides (bench/Rounds.h).
//   datastore_bench [rounds]

#include "DataStore.h"
#include "Rounds.h"

#include <sqlite3.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tavrelo;

namespace {

// Times a data store and direct SQLite calls doing the same work in a throwaway folder. RunStore
// and RunRaw each build a new database, time a loop of writes and a loop of reads on a single
// value, and hand both totals back in a Timing. The main function runs them in turns and divides
// the totals by kOps, which is also the loop count, to print microseconds per call. MakeMiBStore
// then writes and closes a larger file, which has to be complete before both sides take turns
// opening it. A failed Check ends the process, so later code can rely on every checked step.
constexpr int kOps = 1000;

// The primary key together with CHECK (id = 1) keeps schema_version to a single row. key_id is a
// foreign key, while parent_id is a plain integer, so a parent of 0 is accepted without a matching
// row.
const char kSchema[] =
    "CREATE TABLE schema_version (    id                  INTEGER         DEFAULT 1 PRIMARY KEY ,"
    "    version             INTEGER,    CHECK               (id = 1));"
    "CREATE TABLE keys (    id                  INTEGER         PRIMARY KEY AUTOINCREMENT,"
    "    parent_id           INTEGER,    key                 TEXT            UNIQUE NOT NULL    );"
    "CREATE INDEX idx_key_name ON keys (key);"
    "CREATE TABLE value (    id                  INTEGER         PRIMARY KEY AUTOINCREMENT,"
    "    key_id              INTEGER         NOT NULL,    value_name          TEXT            NOT NULL,"
    "    type                TEXT            NOT NULL,    text_value          TEXT,"
    "    blob_value          BLOB,    FOREIGN KEY         (key_id)        REFERENCES keys(id),"
    "    CHECK               (length(text_value) > 0 OR length(blob_value) > 0),"
    "    CONSTRAINT uc_id_nameID UNIQUE (key_id, value_name)    );"
    "CREATE INDEX value_name ON value (value_name);"
    "INSERT INTO schema_version VALUES (1, 100);";

// The steady clock never goes backwards, so a change of the system time during a run cannot
// distort the figure.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plain function rather than an assert-style macro, so calls with side effects passed as its
// argument run in every build.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "datastore_bench: %s failed\n", what);
        std::exit(1);
    }
}

// Seconds for a whole loop of kOps calls, not for one call; perOp in main does the division.
struct Timing {
    double set = 0;
    double get = 0;
};

// Key and value are created before the clock starts, so the write loop only overwrites one
// existing value.
Timing RunStore(const std::string& path)
{
    // Holds the totals of this single run. No minimum is taken here; main collects one Timing per
    // run and works out the spread.
    Timing best;
    {
        // Each run starts from an empty file; a missing file on the first run is fine, so the
        // result is ignored.
        std::remove(path.c_str());
        IDataStore* store = nullptr;
        // The && order matters: Initialize is called only once CreateInstance has succeeded and
        // set the pointer.
        Check(DataStore::CreateInstance(path, &store) == RESULT_OK && store->Initialize() == RESULT_OK, "store open");
        Check(store->AddKey("", "Bench") == RESULT_OK && store->AddValueInt32("Bench", "N", 0) == RESULT_OK,
              "store fill");
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOps; ++i) {
            Check(store->SetValueInt32("Bench", "N", i) == RESULT_OK, "SetValueInt32");
        }
        best.set = Seconds(start);
        int64_t sum = 0;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOps; ++i) {
            int32_t v = 0;
            Check(store->GetValueInt32("Bench", "N", &v) == RESULT_OK, "GetValueInt32");
            sum += v;
        }
        best.get = Seconds(start);
        // The last write stored 999, so 1,000 reads must add up to 1,000 * 999 = 999,000. A lost
        // last write or a wrong read changes the sum.
        Check(sum == int64_t(kOps) * (kOps - 1), "read back");
        store->Release();
    }
    return best;
}

// Foreign key enforcement and the synchronous level belong to the connection, not to the database
// file, so they are set again on every open, including the timed opens of the large file.
sqlite3* RawOpen(const std::string& path)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK,
          "raw open");
    sqlite3_exec(db, "PRAGMA foreign_keys = TRUE;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
    return db;
}

// The statements are prepared before the clock starts, so the loops measure binding, stepping and
// resetting but no SQL parsing.
Timing RunRaw(const std::string& path)
{
    const std::string key = "BENCH";
    const std::string name = "N";
    Timing best;
    {
        std::remove(path.c_str());
        sqlite3* db = RawOpen(path);
        Check(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK, "raw schema");
        // The value row can name key_id 1 outright because the file was just recreated and the
        // first AUTOINCREMENT id in an empty table is 1.
        Check(sqlite3_exec(db,
                           "INSERT INTO keys (key, parent_id) VALUES ('BENCH', 0);"
                           "INSERT INTO value (key_id, value_name, type, text_value) VALUES (1, 'N', 'Int32', '0');",
                           nullptr, nullptr, nullptr) == SQLITE_OK,
              "raw fill");
        sqlite3_stmt* update = nullptr;
        sqlite3_stmt* select = nullptr;
        // Bind calls go by the parameter number, not by the position in the text: ?3, the value
        // name, stands before ?2, the key.
        Check(sqlite3_prepare_v2(db,
                                 "UPDATE value SET text_value = ?1 WHERE value_name = ?3 AND key_id = "
                                 "(SELECT id FROM keys WHERE key = ?2);",
                                 -1, &update, nullptr) == SQLITE_OK,
              "raw prepare update");
        Check(sqlite3_prepare_v2(db,
                                 "SELECT value.type, value.text_value FROM keys, value WHERE keys.id = value.key_id "
                                 "AND keys.key = ?1 AND value.value_name = ?2;",
                                 -1, &select, nullptr) == SQLITE_OK,
              "raw prepare select");

        auto start = std::chrono::steady_clock::now();
        // No BEGIN surrounds this loop, so each UPDATE is its own transaction and pays for its own
        // commit under synchronous = FULL.
        for (int i = 0; i < kOps; ++i) {
            std::string text = std::to_string(i);
            // TRANSIENT makes SQLite copy the text, since this string dies at the end of the
            // iteration while the binding stays. The key and name outlive both statements, so
            // STATIC is enough for them.
            sqlite3_bind_text(update, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 2, key.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(update, 3, name.c_str(), -1, SQLITE_STATIC);
            Check(sqlite3_step(update) == SQLITE_DONE, "raw update");
            // A stepped statement must be reset before it can be bound again; the next round's
            // binds would otherwise be refused.
            sqlite3_reset(update);
        }
        best.set = Seconds(start);
        int64_t sum = 0;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOps; ++i) {
            sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(select, 2, name.c_str(), -1, SQLITE_STATIC);
            Check(sqlite3_step(select) == SQLITE_ROW, "raw select");
            // Columns count from 0, so 1 is text_value. The pointer belongs to the statement and
            // is valid only until the reset below, so the number is parsed first.
            sum += std::strtol(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)), nullptr, 10);
            sqlite3_reset(select);
        }
        best.get = Seconds(start);
        Check(sum == int64_t(kOps) * (kOps - 1), "raw read back");
        // Statements are finalized before the close, because sqlite3_close refuses to close a
        // connection that still has some.
        sqlite3_finalize(update);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    return best;
}

// A store of about 1 MiB: 100 keys of 40 string values each.
void MakeMiBStore(const std::string& path)
{
    std::remove(path.c_str());
    sqlite3* db = RawOpen(path);
    Check(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK, "big schema");
    // One transaction covers all 4,100 inserts; without it each would commit and sync separately
    // and the setup would be slow.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* key = nullptr;
    sqlite3_stmt* value = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO keys (key, parent_id) VALUES (?1, 0);", -1, &key, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO value (key_id, value_name, type, text_value) VALUES (?1, ?2, 'String', ?3);",
                       -1, &value, nullptr);
    const std::string text(200, 'v');
    for (int k = 0; k < 100; ++k) {
        std::string name = "DISPLAY" + std::to_string(k);
        sqlite3_bind_text(key, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(key) == SQLITE_DONE, "big key");
        sqlite3_reset(key);
        // Read right after the key insert, because the value inserts below change the last row id.
        int64_t id = sqlite3_last_insert_rowid(db);
        for (int v = 0; v < 40; ++v) {
            std::string valueName = "VALUE" + std::to_string(v);
            sqlite3_bind_int64(value, 1, id);
            sqlite3_bind_text(value, 2, valueName.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(value, 3, text.c_str(), -1, SQLITE_STATIC);
            Check(sqlite3_step(value) == SQLITE_DONE, "big value");
            sqlite3_reset(value);
        }
    }
    sqlite3_finalize(key);
    sqlite3_finalize(value);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number gives 0 from atoi, which is raised to 1, so at least one round is
    // asked for.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/datastore-bench-XXXXXX";
    Check(mkdtemp(pattern) != nullptr, "mkdtemp");
    const std::string dir = pattern;

    std::vector<Timing> store;
    std::vector<Timing> raw;
    // Each run yields two figures, so the lambdas store a Timing in the vectors and return 0.0
    // only to satisfy Interleave.
    const auto series = bench::Interleave(rounds, {[&] {
                                                       store.push_back(RunStore(dir + "/store.db"));
                                                       return 0.0;
                                                   },
                                                   [&] {
                                                       raw.push_back(RunRaw(dir + "/raw.db"));
                                                       return 0.0;
                                                   }});
    // The member pointer selects which total to convert: 0.05 s for 1,000 calls becomes 0.05 * 1e6
    // / 1000 = 50 microseconds.
    const auto perOp = [](const std::vector<Timing>& runs, double Timing::*field) {
        std::vector<double> us;
        for (const Timing& t : runs) {
            us.push_back(t.*field * 1e6 / kOps);
        }
        return us;
    };
    for (const auto& op : {std::make_pair("set", &Timing::set), std::make_pair("get", &Timing::get)}) {
        const std::vector<double> ours = perOp(store, op.second);
        const std::vector<double> theirs = perOp(raw, op.second);
        std::printf("datastore_%s_int32_x%d %s %s %s rounds=%d\n", op.first, kOps,
                    bench::Field("store_us_per_op", bench::SpreadOf(ours), "%.2f").c_str(),
                    bench::Field("sqlite_us_per_op", bench::SpreadOf(theirs), "%.2f").c_str(),
                    bench::RatioField(ours, theirs).c_str(), rounds);
    }

    const std::string big = dir + "/big.db";
    MakeMiBStore(big);
    FILE* f = std::fopen(big.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    // Both sides stop the clock before letting go of the database, so the cost of closing is in
    // neither figure.
    const auto opens = bench::Interleave(rounds, {[&] {
                                                      IDataStore* s = nullptr;
                                                      auto start = std::chrono::steady_clock::now();
                                                      Check(DataStore::CreateInstance(big, &s) == RESULT_OK &&
                                                                s->Initialize() == RESULT_OK,
                                                            "open big");
                                                      const double ms = Seconds(start) * 1e3;
                                                      s->Release();
                                                      return ms;
                                                  },
                                                  [&] {
                                                      auto start = std::chrono::steady_clock::now();
                                                      sqlite3* db = RawOpen(big);
                                                      sqlite3_stmt* version = nullptr;
                                                      // Stepping to a row makes the time include reading
                                                      // stored data, not just creating a connection
                                                      // handle.
                                                      Check(sqlite3_prepare_v2(db, "SELECT version FROM schema_version;",
                                                                               -1, &version, nullptr) == SQLITE_OK &&
                                                                sqlite3_step(version) == SQLITE_ROW,
                                                            "raw open big");
                                                      sqlite3_finalize(version);
                                                      const double ms = Seconds(start) * 1e3;
                                                      sqlite3_close(db);
                                                      return ms;
                                                  }});
    std::printf("datastore_open_1MiB file_bytes=%ld %s %s %s rounds=%d\n", size,
                bench::Field("store_open_ms", bench::SpreadOf(opens[0]), "%.2f").c_str(),
                bench::Field("sqlite_open_and_version_ms", bench::SpreadOf(opens[1]), "%.2f").c_str(),
                bench::RatioField(opens[0], opens[1]).c_str(), rounds);

    std::string command = "rm -rf '" + dir + "'";
    // The exit code also reflects the cleanup: if the folder cannot be removed, the program
    // returns 1 even though the figures were printed.
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
