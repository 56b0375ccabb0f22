// The data store's import stream, with an oracle: a failed import leaves the
// file exactly as it was, and a stream the store took exports and imports
// again under another key.
#include "DataStore.h"

#include <sqlite3.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

using namespace tavrelo;

namespace {

// Every key and value of the file, read through a connection of its own.
std::string Dump(sqlite3* db)
{
    std::string out;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT k.id, k.parent_id, k.key, v.value_name, v.type, v.text_value, hex(v.blob_value) "
                       "FROM keys k LEFT JOIN value v ON v.key_id = k.id ORDER BY k.id, v.id;",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < 7; ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            out += text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
            out += '|';
        }
        out += '\n';
    }
    sqlite3_finalize(statement);
    return out;
}

struct Fixture {
    Fixture()
    {
        // On a memory file system where there is one: every commit syncs.
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(folder) + "/fuzz-datastore-" + std::to_string(getpid()) + ".db";
        std::remove(path.c_str());
        DataStore::CreateInstance(path, &store);
        store->Initialize();
        store->AddKey("", "Settings");
        store->AddValueInt32("Settings", "Port", 53100);
        store->AddKey("", "Target");
        sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Fixture()
    {
        sqlite3_close(reader);
        store->Release();
        std::remove(path.c_str());
    }
    std::string path;
    IDataStore* store = nullptr;
    sqlite3* reader = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    IDataStore* store = fixture.store;
    const std::string before = Dump(fixture.reader);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    if (Failed(store->ImportKey("Target/New", in))) {
        if (Dump(fixture.reader) != before) {
            __builtin_trap();  // a failed import changed the file
        }
        return 0;
    }
    bool exists = false;
    store->GetKeyExists("Target/New", &exists);
    if (exists) {
        std::stringstream again;
        if (Failed(store->ExportKey("Target/New", again)) || Failed(store->ImportKey("Target/Copy", again))) {
            __builtin_trap();  // what the store took, it cannot carry back
        }
        store->DeleteKey("Target/Copy");
        store->DeleteKey("Target/New");
    }
    if (Dump(fixture.reader) != before) {
        __builtin_trap();
    }
    return 0;
}
