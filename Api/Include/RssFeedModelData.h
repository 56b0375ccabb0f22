#pragma once

#include "ISerialize.h"

#include <cstdint>
#include <string>

// One RSS feed of the display (outside any namespace, as the SDK has always
// declared it).
class RssFeedModelData : public tavrelo::ISerialize {
public:
    RssFeedModelData() = default;
    RssFeedModelData(const RssFeedModelData&) = default;
    RssFeedModelData& operator=(const RssFeedModelData&) = default;
    virtual ~RssFeedModelData() = default;

    // Both go through the four fields and return the bitwise OR of the results.
    tavrelo::RESULT Deserialize(tavrelo::IDataStream* stream) override;
    tavrelo::RESULT Serialize(tavrelo::IDataStream* stream) const override;

    bool feedFlag = false;
    std::string feedFirstString;
    uint32_t feedNumber = 0;
    std::string feedSecondString;
};
