// The .mo catalogue reader on arbitrary files: a load either fails with an
// empty catalogue or yields at most one entry per eight bytes of the file,
// and the look-ups answer either way.
#include "MOReader.h"

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tavrelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string root = std::string(base) + "/fuzz-mo-" + std::to_string(getpid());
        std::filesystem::create_directories(root + "/xx/LC_MESSAGES");
        return root;
    }();
    {
        std::ofstream file(folder + "/xx/LC_MESSAGES/translations.mo", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MOReader reader;
    const RESULT result = reader.SetLanguage(folder, "xx", "translations");
    if ((Failed(result) && reader.GetEntryCount() != 0) || reader.GetEntryCount() > size / 8 + 1) {
        __builtin_trap();
    }
    reader.gettext("");
    reader.gettext("Connect");
    reader.pgettext("Client UI - ", "Share");
    return 0;
}
