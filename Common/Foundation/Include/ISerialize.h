#pragma once

#include "ResultCodes.h"

namespace tavrelo {

class IDataStream;

// A value that travels inside a typed byte stream as a unit. Both return
// RESULT_INVALID_POINTER for a null stream; failures of single reads and
// writes are left in the stream's own failed state.
class ISerialize {
public:
    virtual RESULT Deserialize(IDataStream* stream) = 0;
    virtual RESULT Serialize(IDataStream* stream) const = 0;

protected:
    ~ISerialize() = default;
};

}  // namespace tavrelo
