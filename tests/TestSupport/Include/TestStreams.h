#pragma once

#include "IDataStream.h"
#include "RefHolder.h"

#include <string>

namespace tavrelo {
namespace test {

// A new network-order byte stream, held, with `bytes` already written.
RefHolder<IDataStream> NewStream(const std::string& bytes = std::string());

}  // namespace test
}  // namespace tavrelo
