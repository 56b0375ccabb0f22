// Every text model getter × 1000 with a 2,000-entry catalogue loaded, beside
// a getter built on the C library: dcgettext on the context key (gettext.h's
// pgettext, whose key the compiler joins), the English text when it answers
// the key itself, and for a format the same bounded snprintf.
#include "LibcCatalogue.h"
#include "Logger.h"
#include "MOReader.h"
#include "RefHolder.h"
#include "TempFolder.h"
#include "TestShell.h"
#include "TextModel.h"

#include <libintl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tavrelo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 1000;
// The getters' own texts count towards this total; filler entries make up the rest.
constexpr int kEntries = 2000;
const char* const kDomain = "textbench";

// One row of TextModelTexts.def. For the two format kinds, english holds the format string with
// its placeholders still in it.
struct Text {
    std::string name;
    std::string context;
    std::string english;
};

// Every row of the .def, whichever of the three macros it uses. The stringized getter name is the
// key that later pairs a model getter with its C library counterpart.
const std::vector<Text> kTexts = {
#define TAVRELO_TEXT(getter, context, english) {#getter, context, english},
#define TAVRELO_FORMAT_TEXT(getter, context, format, params, values) {#getter, context, format},
#define TAVRELO_PRODUCT_FORMAT_TEXT(getter, context, format) {#getter, context, format},
#include "TextModelTexts.def"
};

using PlainGetter = RESULT (TextModel::*)(std::string&);
// The same .def read again, but the two format macros expand to nothing, so only getters that take
// just the output string land here. The format getters need arguments and are listed by hand in
// main.
const std::vector<std::pair<std::string, PlainGetter>> kPlainGetters = {
#define TAVRELO_TEXT(getter, context, english) {#getter, &TextModel::getter},
#define TAVRELO_FORMAT_TEXT(getter, context, format, params, values)
#define TAVRELO_PRODUCT_FORMAT_TEXT(getter, context, format)
#include "TextModelTexts.def"
};

// "\"" + text + "\"" with the escapes a .po file needs.
std::string PoString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash gets a backslash before it, so a"b becomes "a\"b". Apart from these
        // and the newline, characters pass through unchanged.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The C library's getter: dcgettext on the joined key.
struct LibcText {
    std::string key;
    std::string english;

    const char* Get() const
    {
        const char* found = dcgettext(kDomain, key.c_str(), LC_MESSAGES);
        // dcgettext returns its own msgid pointer when it finds no translation, so comparing
        // pointers is enough. The key itself can't be shown, since it starts with the context and
        // the \004 separator.
        return found == key.c_str() ? english.c_str() : found;
    }
};

// These overloads turn each argument into something a variadic call can take: snprintf can't be
// handed a std::string. The pointer is valid only while the string lives.
const char* Value(const std::string& value)
{
    return value.c_str();
}
int Value(int32_t value)
{
    return value;
}

template <class... Values>
void LibcFormat(const LibcText& text, std::string& out, const Values&... values)
{
    char buffer[2048];
    const int needed = std::snprintf(buffer, sizeof buffer, text.Get(), Value(values)...);
    // snprintf returns the length the whole text would have had, not what it wrote. A result of
    // 3000 is cut to the 2047 characters in the buffer, and a negative result (an error) gives an
    // empty string.
    out.assign(buffer, needed < 0 ? 0 : std::min<size_t>(static_cast<size_t>(needed), sizeof buffer - 1));
}

// Average over kRounds passes through the list, which must not be empty because its size is part
// of the divisor. Both sides pay the same std::function overhead.
double NsPerCall(const std::vector<std::function<void(std::string&)>>& calls, size_t& sink)
{
    // One string serves all calls, so its capacity is reused and the figures don't include a fresh
    // allocation per call.
    std::string out;
    const auto start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (const auto& call : calls) {
            call(out);
            sink += out.size();
        }
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (kRounds * calls.size());
}

void Report(const char* name, double oursNs, double libcNs)
{
    // A ratio below 1 means the model is faster: 50 ns against 100 ns prints 0.50.
    std::printf("%s ns_per_getter=%.1f libc_dcgettext_ns=%.1f ratio=%.2f\n", name, oursNs, libcNs, oursNs / libcNs);
}

}  // namespace

int main()
{
    test::TempFolder root("textbench-");
    if (root.Path().empty()) {
        return 1;
    }
    // Every getter's entry, then other entries up to 2,000.
    {
        // The enclosing block closes the stream, and so flushes it, before msgfmt reads the file.
        std::ofstream po(root.Path("bench.po"));
        // The entry with the empty msgid is the catalogue's header, and its charset tells readers
        // how the texts are encoded.
        po << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        std::map<std::pair<std::string, std::string>, bool> keys;
        for (const Text& text : kTexts) {
            // Several getters may share one context and text, and msgfmt rejects duplicate
            // definitions, so each pair is written once.
            if (keys.emplace(std::make_pair(text.context, text.english), true).second) {
                // The "T:" prefix makes a translation differ from its English source, which the
                // comparison further down relies on.
                po << "msgctxt " << PoString(text.context) << "\nmsgid " << PoString(text.english) << "\nmsgstr "
                   << PoString("T:" + text.english) << "\n\n";
            }
        }
        // Counting starts at the number of distinct keys, not of getters. With 60 keys, i runs
        // from 60 to 1999 and adds 1,940 fillers; the number in each keeps them distinct.
        for (int i = static_cast<int>(keys.size()); i < kEntries; ++i) {
            po << "msgctxt \"Client UI - \"\nmsgid \"Other message " << i << "\"\nmsgstr \"Andere Meldung " << i
               << "\"\n\n";
        }
    }
    // gettext looks for a catalogue under language/LC_MESSAGES/domain.mo, so the folder and file
    // name must follow that layout.
    std::filesystem::create_directories(root.Path("xx/LC_MESSAGES"));
    if (!test::Shell("msgfmt -o '" + root.Path("xx/LC_MESSAGES/") + kDomain + ".mo' '" + root.Path("bench.po") + "'")) {
        std::fprintf(stderr, "msgfmt failed\n");
        return 1;
    }

    ILogger* logger = nullptr;
    GetLogger(&logger);
    logger->SetLevelMask(0);
    MOReaderSingleton* catalogue = MOReaderSingleton::GetInstance();
    // The count check stops a partly loaded catalogue from being measured as if it were the full
    // one.
    if (catalogue->SetLanguage(root.Path(), "xx", kDomain) != RESULT_OK || catalogue->GetEntryCount() < kEntries) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }
    // Same root, language and domain as above, so both sides read the one .mo file.
    if (!BindLibcCatalogue(root.Path(), "xx", kDomain)) {
        return 1;
    }

    // The lambdas below keep pointers to these values. Map nodes don't move on insertion, but no
    // entry may be erased while the lambdas are in use.
    std::map<std::string, LibcText> libc;
    for (const Text& text : kTexts) {
        // Context, the \004 byte, then the message is how a .mo file stores a msgctxt entry.
        // Joining here keeps that cost out of the timing.
        libc[text.name] = LibcText{text.context + '\004' + text.english, text.english};
    }

    RefHolder<TextModel> holder;
    holder.Attach(new TextModel());
    TextModel& model = *holder;
    model.Initialize();

    std::vector<std::function<void(std::string&)>> oursPlain;
    std::vector<std::function<void(std::string&)>> libcPlain;
    for (const auto& [name, getter] : kPlainGetters) {
        // The init capture copies the member pointer, because C++17 lambdas can't capture a
        // structured binding by name.
        oursPlain.push_back([&model, getter = getter](std::string& out) { (model.*getter)(out); });
        // Assigning to out copies the text, so this side also fills a std::string as the model's
        // getter does.
        libcPlain.push_back([text = &libc.at(name)](std::string& out) { out = text->Get(); });
    }

    const std::string room = "Conference room 4";
    const std::string ann = "Ann Example";
    const std::string bob = "Bob Example";
    const std::string product = "Zephrane";
    std::vector<std::function<void(std::string&)>> oursFormat;
    std::vector<std::function<void(std::string&)>> libcFormat;
// Adds one call to each list, at the same index, from a single argument list; the comparison below
// depends on that pairing. The locals are captured by reference and must outlive both lists.
#define BENCH_FORMAT(getter, ...)                                                    \
    oursFormat.push_back([&](std::string& out) { model.getter(__VA_ARGS__, out); }); \
    libcFormat.push_back([&, text = &libc.at(#getter)](std::string& out) { LibcFormat(*text, out, __VA_ARGS__); });
    BENCH_FORMAT(GetDisplayDisconnectedUserText, room)
    BENCH_FORMAT(GetErrorPublishingFileText, std::string("/home/ann/Pictures/holiday.jpg"))
    BENCH_FORMAT(GetModeratorDisconnectedUserText, bob, room)
    BENCH_FORMAT(GetMultipleUsersDisconnectedMessageText, 4, room)
    BENCH_FORMAT(GetMultipleUsersJoinedDisplayText, 3, room)
    BENCH_FORMAT(GetSharingReminderMessageText, room)
    BENCH_FORMAT(GetSingleUserDiconnectedMessageText, ann, room)
    BENCH_FORMAT(GetSingleUserJoinedDisplayText, ann, room)
    BENCH_FORMAT(GetTwoUsersDisconnectedMessageText, ann, bob, room)
    BENCH_FORMAT(GetTwoUsersJoinedDisplayText, ann, bob, room)
    BENCH_FORMAT(GetUserPostedItemText, ann)
    BENCH_FORMAT(GetUserPostedMultipleItemsText, ann, 5)
    BENCH_FORMAT(GetWindowWithNameObstructedText, std::string("Quarterly report.xlsx"))
#undef BENCH_FORMAT
    oursFormat.push_back([&](std::string& out) { model.GetConcurrentVideosLimitText(out); });
    // This getter takes no arguments, so the product name is fetched inside the lambda and its
    // cost counts on the C library side too.
    libcFormat.push_back([&, text = &libc.at("GetConcurrentVideosLimitText")](std::string& out) {
        std::string name;
        model.GetProductName(name);
        LibcFormat(*text, out, name);
    });
    // A format text added to the .def without a BENCH_FORMAT line ends the run here instead of
    // silently missing from the averages.
    if (oursPlain.size() + oursFormat.size() != kTexts.size()) {
        std::fprintf(stderr, "not every getter is measured\n");
        return 1;
    }

    // Both sides give the same texts.
    for (size_t i = 0; i < oursPlain.size() + oursFormat.size(); ++i) {
        std::string a;
        std::string b;
        (i < oursPlain.size() ? oursPlain[i] : oursFormat[i - oursPlain.size()])(a);
        (i < oursPlain.size() ? libcPlain[i] : libcFormat[i - oursPlain.size()])(b);
        // Equality alone would also hold if both sides fell back to English; the prefix proves the
        // text came from the catalogue.
        if (a != b || a.compare(0, 2, "T:") != 0) {
            std::fprintf(stderr, "texts differ: '%s' / '%s'\n", a.c_str(), b.c_str());
            return 1;
        }
    }

    // The best of five interleaved runs each, so that a busy machine hurts
    // both sides alike.
    size_t sink = 0;
    // Larger than any real figure, so the first run replaces it.
    double oursPlainNs = 1e12;
    double libcPlainNs = 1e12;
    double oursFormatNs = 1e12;
    double libcFormatNs = 1e12;
    for (int run = 0; run < 5; ++run) {
        oursPlainNs = std::min(oursPlainNs, NsPerCall(oursPlain, sink));
        libcPlainNs = std::min(libcPlainNs, NsPerCall(libcPlain, sink));
        oursFormatNs = std::min(oursFormatNs, NsPerCall(oursFormat, sink));
        libcFormatNs = std::min(libcFormatNs, NsPerCall(libcFormat, sink));
    }
    Report("textmodel_plain_getters_x1000", oursPlainNs, libcPlainNs);
    Report("textmodel_format_getters_x1000", oursFormatNs, libcFormatNs);
    // Weights the two averages by their number of getters. With 30 plain of 40, at 40 ns and 200
    // ns, the overall figure is 40 * 0.75 + 200 * 0.25 = 80 ns.
    const double plainShare = static_cast<double>(oursPlain.size()) / kTexts.size();
    Report("textmodel_all_getters_x1000", oursPlainNs * plainShare + oursFormatNs * (1 - plainShare),
           libcPlainNs * plainShare + libcFormatNs * (1 - plainShare));
    // Printing something derived from sink keeps the summed lengths in use, so the compiler can't
    // drop them. The digit is not a result.
    std::printf("(%zu)\n", sink % 10);
    logger->Release();
    return 0;
}
