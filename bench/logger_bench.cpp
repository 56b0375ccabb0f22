// Logger throughput: statements filtered out by level, and lines written
// through the rolling file store, beside fprintf+fflush of the same lines.
#include "FileStore.h"
#include "Logger.h"
#include "RefHolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tavrelo;
using Clock = std::chrono::steady_clock;

namespace {

// Times its loops one after another on the steady clock and turns count and elapsed time into
// rates. The filtered statements run before the file store is added to the logger. The store is
// attached only for the logged lines, and the plain file then takes the same number of lines in
// the same temporary folder, so that the two rates can be divided.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Volatile, so that the loop adding to it has to do each read and write.
volatile int g_sink = 0;

}  // namespace

int main()
{
    const int filtered = 2000000;
    auto start = Clock::now();
    for (int i = 0; i < filtered; ++i) {
        LOG_WRITE(LOG_LEVEL_SPEW, 1, "filtered %d %s", i, "text");
    }
    const double filteredRate = filtered / Seconds(start);

    start = Clock::now();
    for (int i = 0; i < filtered; ++i) {
        g_sink = g_sink + i;
    }
    // 2,000,000 statements in 0.01 s are 200,000,000 per second, or 5 ns each.
    std::printf("logger_filtered statements_per_s=%.0f ns_per_statement=%.1f\n", filteredRate, 1e9 / filteredRate);

    std::string folder = (std::filesystem::temp_directory_path() / "logbench-XXXXXX").string();
    if (mkdtemp(&folder[0]) == nullptr) {
        return 1;
    }
    ILogStore* raw = nullptr;
    CreateFileStore("bench", folder, 10485760, &raw);
    RefHolder<ILogStore> store;
    store.Attach(raw);
    ILogger* logger = nullptr;
    GetLogger(&logger);
    logger->AddLogStore(store.Get());

    const int lines = 200000;
    start = Clock::now();
    for (int i = 0; i < lines; ++i) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Socket write failure - Connection ID - %s socket error = %d",
                  "4bb66990-daad-11e3-9c1a-0800200c9a66", i);
    }
    // Taken before the store is removed, so the time for detaching it is not counted.
    const double fileRate = lines / Seconds(start);
    logger->RemoveLogStore(store.Get());
    logger->Release();

    // Reference: the same lines formatted and appended with fprintf+fflush.
    const std::string plainPath = folder + "/plain.txt";
    std::FILE* plain = std::fopen(plainPath.c_str(), "ab");
    start = Clock::now();
    for (int i = 0; i < lines; ++i) {
        // Time, thread and level are fixed arguments: this side pays for formatting them but not
        // for finding them out.
        std::fprintf(plain, "%s\t%d\t%s\t%s\tSocket write failure - Connection ID - %s socket error = %d\t%s\t%d\r\n",
                     "12/12/2026 14:00:00.000", 1234, "* Severe      *", "main", "4bb66990-daad-11e3-9c1a-0800200c9a66",
                     i, __FILE__, __LINE__);
        // Hands each line to the system at once instead of letting stdio gather many into one
        // write.
        std::fflush(plain);
    }
    const double plainRate = lines / Seconds(start);
    std::fclose(plain);
    // Ours over the reference, as every line: above 1 is faster.
    std::printf("logger_file_lines lines_per_s=%.0f fprintf_fflush_lines_per_s=%.0f ratio=%.2f\n", fileRate, plainRate,
                fileRate / plainRate);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    store.Reset();
    ReleaseLogger();
    return 0;
}
