// Parsing of one request, fed in chunks as the transport delivers them.
#include "HttpServer.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrelo;
using Request = HttpServer::IUriHandler::Request;

namespace {

RefHolder<Request> Feed(const std::vector<std::string>& chunks)
{
    RefHolder<Request> request;
    request.Attach(new Request());
    for (const auto& chunk : chunks) {
        request->AppendBytes(chunk);
    }
    return request;
}

// Request parsed and processed as the server does for a handler under `path`.
std::string Parameters(const std::string& raw, const std::string& path = "/rc")
{
    auto request = Feed({raw});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return.
    EXPECT_TRUE(request->IsComplete());
    request->SetHandlerPath(path);
    request->ProcessRequestData();
    return Json(request->GetParameters());
}

TEST(HttpRequest, CompletesAtHeaderEndOrAtContentLength)
{
    const std::string get = "GET /rc/GetIsConnected HTTP/1.1\r\nAccept: application/json\r\n\r\n";
    auto one = Feed({get});
    ASSERT_TRUE(one->IsComplete());
    EXPECT_EQ("GET", one->GetMethod());
    EXPECT_EQ("/rc/GetIsConnected", one->GetUri());
    // Not empty beforehand, so that the empty body is seen to have been written.
    std::string body = "x";
    ASSERT_EQ(RESULT_OK, one->GetBody(&body));
    EXPECT_EQ("", body);

    // Split in the middle of a header line, then in the middle of the end marker.
    auto split = Feed({get.substr(0, 40)});
    EXPECT_FALSE(split->IsComplete());
    EXPECT_EQ(RESULT_FAIL, split->GetBody(&body));
    // Appends all but the last two bytes, so only half of the four-byte end marker has come.
    split->AppendBytes(get.substr(40, get.size() - 42));
    EXPECT_FALSE(split->IsComplete());
    split->AppendBytes(get.substr(get.size() - 2));
    EXPECT_TRUE(split->IsComplete());

    auto post = Feed({"POST /rc HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc"});
    // With 3 of the 5 announced bytes in, the header counts as complete and the request does not.
    EXPECT_TRUE(post->IsHeaderComplete());
    EXPECT_FALSE(post->IsComplete());
    post->AppendBytes("de");
    ASSERT_TRUE(post->IsComplete());
    post->GetBody(&body);
    EXPECT_EQ("abcde", body);

    // More bytes than announced: the request completes with its own body and
    // the rest is kept for what follows on the connection.
    auto longer = Feed({"POST /rc HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", "cdefGET / HTTP/1.1\r\n"});
    ASSERT_TRUE(longer->IsComplete());
    longer->GetBody(&body);
    // The ab and the c of the second chunk fill the 3 bytes; the excess starts in the middle of
    // that chunk.
    EXPECT_EQ("abc", body);
    EXPECT_EQ("defGET / HTTP/1.1\r\n", longer->TakeExcess());
}

TEST(HttpRequest, MethodsAndRequestLine)
{
    auto lower = Feed({"get /rc/x HTTP/1.1\r\n\r\n"});
    // Method names are matched by case; an unknown one also leaves the target empty.
    EXPECT_EQ("UNSUPPORTED", lower->GetMethod());
    EXPECT_EQ("", lower->GetUri());
    for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
        auto request = Feed({std::string(method) + " /a?b HTTP/1.1\r\n\r\n"});
        EXPECT_EQ(method, request->GetMethod());
        EXPECT_EQ("/a?b", request->GetUri());
    }
    // An over-long target is refused, never routed as a shorter one.
    auto huge = Feed({"GET /" + std::string(6000, 'a') + " HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(414, huge->GetErrorStatus());
    EXPECT_EQ("", huge->GetUri());
}

TEST(HttpRequest, HeaderValues)
{
    auto request =
        Feed({"GET / HTTP/1.1\r\ncontent-LENGTH:12\r\nX-Spaced:   a b  \r\nSpaced-Name : 1\r\n"
              "Flag-True: true\r\nFlag-Upper: TRUE\r\nFlag-One: 1\r\nFlag-Neg: -3\r\nFlag-Zero: 0\r\n"
              "Flag-Word: yes\r\nAddr: 192.168.1.5\r\nAddr-Short: 10.0\r\nNum: 12abc\r\nWord: abc\r\n"
              "Port: 8080\r\nRatio: 1.5\r\n\r\n" +
              std::string(12, 'b')});
    std::string value;
    ASSERT_EQ(RESULT_OK, request->GetHeaderValue("Content-Length", &value));
    EXPECT_EQ("12", value);
    // A colon after the asked name is accepted. Blanks around the value are cut off, those inside
    // it stay.
    ASSERT_EQ(RESULT_OK, request->GetHeaderValue("x-spaced:", &value));
    EXPECT_EQ("a b", value);
    // A blank before the colon makes the header unfindable, under its full name as under its last
    // part.
    EXPECT_EQ(RESULT_FAIL, request->GetHeaderValue("Spaced-Name", &value));
    EXPECT_EQ(RESULT_FAIL, request->GetHeaderValue("Name", &value));
    EXPECT_EQ(RESULT_FAIL, request->GetHeaderValue("GET / HTTP/1.1", &value));

    const struct {
        const char* name;
        bool expected;
    } flags[] = {{"Flag-True", true}, {"Flag-Upper", true}, {"Flag-One", true},
                 {"Flag-Neg", true},  {"Flag-Zero", false}, {"Flag-Word", false}};
    for (const auto& flag : flags) {
        // Starts as the opposite of the expected value, so a call that wrote nothing would fail
        // the comparison. A word such as yes reads as false and the call still succeeds.
        bool out = !flag.expected;
        ASSERT_EQ(RESULT_OK, request->GetHeaderValueAsBool(flag.name, &out)) << flag.name;
        EXPECT_EQ(flag.expected, out) << flag.name;
    }

    uint32_t address = 7;
    ASSERT_EQ(RESULT_OK, request->GetHeaderValueAsIpv4("Addr", &address));
    // The first number goes into the top byte: 192, 168, 1, 5 are C0, A8, 01, 05.
    EXPECT_EQ(0xC0A80105u, address);
    address = 7;
    EXPECT_EQ(RESULT_FAIL, request->GetHeaderValueAsIpv4("Addr-Short", &address));
    EXPECT_EQ(7u, address);

    int32_t number = -1;
    ASSERT_EQ(RESULT_OK, request->GetHeaderValueAsInt32("Num", &number));
    // Digits at the start are enough: 12abc gives 12. For a value without them the call fails and
    // the output keeps what it held.
    EXPECT_EQ(12, number);
    number = -1;
    EXPECT_EQ(RESULT_FAIL, request->GetHeaderValueAsInt32("Word", &number));
    EXPECT_EQ(-1, number);
    EXPECT_EQ(RESULT_FAIL, request->GetHeaderValueAsInt32("Missing", &number));
    uint16_t port = 0;
    ASSERT_EQ(RESULT_OK, request->GetHeaderValueAsUInt16("Port", &port));
    EXPECT_EQ(8080, port);
    float ratio = 0;
    ASSERT_EQ(RESULT_OK, request->GetHeaderValueAsFloat("Ratio", &ratio));
    EXPECT_FLOAT_EQ(1.5f, ratio);
}

TEST(HttpRequest, ParametersAndPathSegments)
{
    auto request = Feed({"GET /rc/a/b//c?x=1&y=a%20b+c&z&w== HTTP/1.1\r\n\r\n"});
    request->SetHandlerPath("/rc");
    request->ProcessRequestData();
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), request->GetPathSegments());
    // z has no equals sign and is left out; w== is split at its first equals sign, so the value is
    // the second one. Both %20 and + become blanks.
    EXPECT_EQ(R"({"x":"1","y":"a b c","w":"="})", Json(request->GetParameters()));

    // The pairs are split before decoding, so %26 is a value and no separator. The cut-off escape
    // %4 stays as text, and both values of a repeated name are kept in order.
    EXPECT_EQ(R"({"a":"A%4","a":"&"})",
              Parameters("POST /rc HTTP/1.1\r\ncontent-TYPE: application/x-www-form-urlencoded\r\n"
                         "Content-Length: 13\r\n\r\na=%41%4&a=%26"));
    // A JSON body becomes the parameters as a whole, even an array; one that cannot be parsed
    // gives an empty object.
    EXPECT_EQ("[1,2]", Parameters("POST /rc HTTP/1.1\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 5\r\n\r\n[1,2]"));
    EXPECT_EQ("{}", Parameters("POST /rc HTTP/1.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: 5\r\n\r\n{abcd"));
    EXPECT_EQ("{}", Parameters("PUT /x?y=1 HTTP/1.1\r\n\r\n"));

    // Deep nesting is parsed without recursion.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    auto nested =
        Feed({"POST /rc HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(deep.size()) +
              "\r\n\r\n" + deep});
    nested->ProcessRequestData();
    EXPECT_TRUE(nested->GetParameters().IsArray());
}

TEST(HttpRequest, Multipart)
{
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nhello\r\nworld\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json\r\n\r\n"
        "{\"k\":1,\"o\":{\"p\":[true]}}\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"arr\"\r\nContent-Type: application/json\r\n\r\n[1]\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"nohead\"\r\n"
        "--XyZ\r\nno name here\r\n\r\nx\r\n"
        "--XyZ--\r\n";
    // A plain part is stored under its name without the line break before the next delimiter. The
    // members of a JSON object part are merged in directly, so meta itself does not appear, and a
    // JSON array part is left out. A part without a blank line after its headers gives an empty
    // string, and one without a name is skipped.
    EXPECT_EQ(R"({"file":"hello\r\nworld","k":1,"o":{"p":[true]},"nohead":""})",
              Parameters("POST /rc HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body));
    EXPECT_EQ("{}", Parameters("POST /rc HTTP/1.1\r\nContent-Type: multipart/form-data\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body));
}

TEST(HttpRequest, LimitsAndBadLengths)
{
    // The filler alone is as long as the limit, so the request line puts the block over it, and
    // the error comes without an end marker.
    auto headerTooLarge = Feed({"GET / HTTP/1.1\r\nX: " + std::string(Request::MAX_HEADER_BLOCK, 'a')});
    EXPECT_EQ(431, headerTooLarge->GetErrorStatus());
    EXPECT_FALSE(headerTooLarge->IsComplete());

    // 10485760 is 10 * 1024 * 1024, the largest length accepted; one more gives 413. 99999999999
    // does not fit in 32 bits and must be refused rather than wrapped to a smaller length. A
    // status of 0 means no error, yet that request is not complete either, as no body follows.
    const struct {
        const char* length;
        int32_t status;
    } cases[] = {{"abc", 400}, {"-5", 400}, {"99999999999", 413}, {"10485761", 413}, {"10485760", 0}};
    for (const auto& c : cases) {
        auto request = Feed({std::string("POST / HTTP/1.1\r\nContent-Length: ") + c.length + "\r\n\r\n"});
        EXPECT_EQ(c.status, request->GetErrorStatus()) << c.length;
        EXPECT_FALSE(request->IsComplete()) << c.length;
    }
}

}  // namespace
