#pragma once

// The SDK's tests and benchmarks run their connections without the
// recent-displays model, which would bind the discovery port and open a
// store file. This stands in for it: it keeps no pins, so every display
// passes the certificate check, and it remembers and lists nothing.
// Including this header registers one for the whole program.

#include "IRecentDisplays.h"
#include "IRefCountImpl.h"
#include "RefHolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sdktest {

class AcceptAnyDisplay : public tavrelo::vantorra::client::IRecentDisplays, public tavrelo::IRefCountImpl {
public:
    tavrelo::RESULT CheckCertificatePin(const std::string&, const tavrelo::UUID&, const std::vector<uint8_t>&) override
    {
        return tavrelo::RESULT_OK;
    }
    tavrelo::RESULT CacheConnection(const tavrelo::vantorra::client::DisplayInformation&, const std::string&,
                                    const std::vector<uint8_t>&) override
    {
        return tavrelo::RESULT_OK;
    }
    tavrelo::RESULT ClearMRUList() override { return tavrelo::RESULT_OK; }
    tavrelo::RESULT GetMRUList(std::vector<tavrelo::vantorra::client::DisplayInformation>* list) override
    {
        list->clear();
        return tavrelo::RESULT_OK;
    }
    tavrelo::RESULT SetMruFilterTags(const std::vector<std::string>&) override { return tavrelo::RESULT_OK; }

    // Registers a fresh one; a test that swaps it out puts it back with this.
    static void Register()
    {
        tavrelo::RefHolder<AcceptAnyDisplay> created;
        created.Attach(new AcceptAnyDisplay());
        tavrelo::RefHolder<tavrelo::vantorra::client::IRecentDisplays> old;
        old.Attach(tavrelo::vantorra::client::RecentDisplays::Exchange(created.Get()));
    }
};

inline const bool g_acceptAnyDisplayRegistered = (AcceptAnyDisplay::Register(), true);

}  // namespace sdktest
