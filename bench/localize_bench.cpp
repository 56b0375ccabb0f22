// pgettext on a 2,000-entry catalogue made by msgfmt, beside the C
// library's own lookup of the same .mo file (dcgettext on the context key,
// as gettext.h's pgettext does it), in interleaved rounds.
//   localize_bench [rounds]
#include "LibcCatalogue.h"
#include "Logger.h"
#include "MOReader.h"
#include "Rounds.h"

#include <libintl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tavrelo;
using Clock = std::chrono::steady_clock;

// Builds its own catalogue in a temporary folder, loads the compiled file into both lookups,
// compares one message and then times the two sides. The comparison comes first, so a mismatch
// ends the run with an error instead of giving figures. ids and keys share one index: ids[i] is
// what the reader is asked for, keys[i] the same message in the form dcgettext needs. Both timed
// lambdas walk them in the same order and return nanoseconds per lookup.
int main(int argc, char** argv)
{
    // Text that is no number gives 0 from atoi and so one round.
    const int benchRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string root = (std::filesystem::temp_directory_path() / "mobench-XXXXXX").string();
    if (mkdtemp(&root[0]) == nullptr) {
        return 1;
    }
    const int entries = 2000;
    const std::string context = "Client UI - ";
    std::vector<std::string> ids;
    {
        // The inner scope closes the stream, which flushes the file before msgfmt reads it.
        std::ofstream po(root + "/bench.po");
        po << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        for (int i = 0; i < entries; ++i) {
            ids.push_back("Message number " + std::to_string(i) + " of the user interface");
            po << "msgctxt \"" << context << "\"\nmsgid \"" << ids.back() << "\"\nmsgstr \"Meldung " << i
               << " der Oberflaeche\"\n\n";
        }
    }
    const std::string folder = root + "/xx/LC_MESSAGES";
    std::filesystem::create_directories(folder);
    const std::string command = "msgfmt -o '" + folder + "/bench.mo' '" + root + "/bench.po'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "msgfmt failed\n");
        return 1;
    }

    // Keep the reader's own log lines out of the way.
    ILogger* logger = nullptr;
    GetLogger(&logger);
    logger->SetLevelMask(0);

    MOReader reader;
    if (reader.SetLanguage(root, "xx", "bench") != RESULT_OK) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }

    if (!BindLibcCatalogue(root, "xx", "bench")) {
        return 1;
    }
    std::vector<std::string> keys;
    for (const std::string& id : ids) {
        // msgfmt joins context and id with the byte 4, so dcgettext finds an entry only under this
        // joined key. It is built ahead of the timing, so that the C library's side is not charged
        // for it.
        keys.push_back(context + '\004' + id);
    }
    const char* probe = dcgettext("bench", keys[7].c_str(), LC_MESSAGES);
    const std::string ours = reader.pgettext(context, ids[7]);
    if (ours != probe) {
        std::fprintf(stderr, "lookups differ: '%s' / '%s'\n", ours.c_str(), probe);
        return 1;
    }

    // Each side of a round looks up every entry 20 times.
    const int passes = 20;
    size_t total = 0;
    const auto oursSide = [&] {
        const auto start = Clock::now();
        for (int r = 0; r < passes; ++r) {
            for (int i = 0; i < entries; ++i) {
                total += reader.pgettext(context, ids[i]).size();
            }
        }
        // One call makes 20 * 2000 = 40,000 lookups, so 4 ms come out as 100 ns each.
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (passes * entries);
    };
    const auto libcSide = [&] {
        const auto start = Clock::now();
        for (int r = 0; r < passes; ++r) {
            for (int i = 0; i < entries; ++i) {
                const char* key = keys[i].c_str();
                const char* found = dcgettext("bench", key, LC_MESSAGES);
                // dcgettext returns its own argument when there is no translation, so equal
                // pointers mean a miss and the id without its context stands in. The sum is
                // printed at the end, which keeps the lookups from being optimised away.
                total += std::strlen(found == key ? ids[i].c_str() : found);
            }
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (passes * entries);
    };
    const auto series = bench::Interleave(benchRounds, {oursSide, libcSide});
    std::printf("localize_pgettext_2000 %s %s %s rounds=%d (%zu)\n",
                bench::Field("ns_per_lookup", bench::SpreadOf(series[0]), "%.1f").c_str(),
                bench::Field("libc_dcgettext_ns", bench::SpreadOf(series[1]), "%.1f").c_str(),
                bench::RatioField(series[0], series[1]).c_str(), benchRounds, total % 10);
    logger->Release();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
