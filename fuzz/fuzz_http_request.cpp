// The HTTP request parser: arbitrary bytes in arbitrary chunks, then the
// processing and the accessors a handler uses.
#include "HttpServer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

using namespace tavrelo;
using Request = HttpServer::IUriHandler::Request;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string handlerPath = input.PickValueInArray({"", "/", "/rc", "FILE_NOT_FOUND"});
    Request* request = new Request();
    while (input.remaining_bytes() > 0 && !request->IsComplete() && request->GetErrorStatus() == 0) {
        request->AppendBytes(input.ConsumeRandomLengthString(2048));
    }
    if (request->IsComplete()) {
        request->SetHandlerPath(handlerPath);
        request->ProcessRequestData();
        std::string text;
        request->GetBody(&text);
        request->GetHeaderValue("Content-Type", &text);
        float f;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        bool b;
        request->GetHeaderValueAsFloat("X", &f);
        request->GetHeaderValueAsUInt16("X", &u16);
        request->GetHeaderValueAsInt32("X", &i32);
        request->GetHeaderValueAsUInt32("X", &u32);
        request->GetHeaderValueAsBool("X", &b);
        request->GetHeaderValueAsIpv4("X", &u32);
        request->TakeExcess();
    }
    request->Release();
    return 0;
}
