#include "HttpServer.h"

#include <algorithm>

#include "LogRecord.h"
#include "StringUtils.h"

#include <rapidjson/error/en.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string_view>

namespace tavrelo {

namespace {

constexpr const char* HEADER_END = "\r\n\r\n";

// Parse flags for outside JSON: the iterative parser keeps deep nesting off
// the reader thread's stack.
constexpr unsigned JSON_PARSE_FLAGS = rapidjson::kParseIterativeFlag;

std::string& TrimLeft(std::string& s)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
        ++i;
    }
    s.erase(0, i);
    return s;
}

std::string& TrimRight(std::string& s)
{
    size_t n = s.size();
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1]))) {
        --n;
    }
    s.resize(n);
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 0;  // anything else counts as 0
}

std::string UrlDecode(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < in.size()) {
            out += static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The request line's target is cut here; a longer one is refused (414)
// rather than routed as a shorter path.
constexpr size_t MAX_TARGET = 4095;

// A bare LF or CR ends a line for some readers and not for this one: a
// proxy in front may read a field there that this server would miss
// (Transfer-Encoding, Origin).
bool HasBareLineBreak(std::string_view headerBlock)
{
    for (size_t at = headerBlock.find_first_of("\r\n"); at != std::string_view::npos;
         at = headerBlock.find_first_of("\r\n", at + 2)) {
        if (headerBlock[at] == '\n' || at + 1 == headerBlock.size() || headerBlock[at + 1] != '\n') {
            return true;
        }
    }
    return false;
}

bool IsTokenChar(char c)
{
    constexpr std::string_view symbols = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           symbols.find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// "HTTP/" digits "." digits: a version, known or not. A number of more
// than one digit (HTTP/1.10) is another version, not the one it starts as.
bool IsVersionForm(std::string_view version)
{
    constexpr std::string_view prefix = "HTTP/";
    if (version.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string_view number = version.substr(prefix.size());
    const size_t dot = number.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), IsDigit);
    };
    return dot != std::string_view::npos && digits(number.substr(0, dot)) && digits(number.substr(dot + 1));
}

// "method SP target SP HTTP/d.d": 0 when the line is one, with the method
// and the target; otherwise the status to refuse it with. Anything else
// (a missing or extra part, a double blank) would be guessed at.
int32_t ParseRequestLine(std::string_view line, std::string_view* method, std::string_view* target)
{
    const size_t firstBlank = line.find(' ');
    const size_t secondBlank = firstBlank == std::string_view::npos ? firstBlank : line.find(' ', firstBlank + 1);
    if (secondBlank == std::string_view::npos) {
        return 400;
    }
    *method = line.substr(0, firstBlank);
    *target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    const std::string_view version = line.substr(secondBlank + 1);
    if (!IsToken(*method) || target->empty() || std::any_of(target->begin(), target->end(), IsControl)) {
        return 400;
    }
    if (!IsVersionForm(version)) {
        return 400;  // also an extra token, which leaves a blank in it
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return 505;
    }
    if (target->size() > MAX_TARGET) {
        return 414;
    }
    return 0;
}

// Past this a length is refused as too large whatever its digits.
constexpr int64_t LENGTH_CEILING = int64_t(HttpServer::Request::MAX_BODY) + 1;

// One Content-Length field value: a list of decimal lengths, which must
// all agree with each other and with `*length` (-1: none yet). Empty
// elements count for nothing, but a value without any length is malformed:
// taken as no length, the body would be read as the next request. False
// when the value is malformed or disagrees. Lengths past MAX_BODY are kept
// as LENGTH_CEILING.
bool MergeContentLength(std::string_view value, int64_t* length)
{
    bool named = false;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) {
            comma = value.size();
        }
        std::string_view element = value.substr(start, comma - start);
        while (!element.empty() && (element.front() == ' ' || element.front() == '\t')) {
            element.remove_prefix(1);
        }
        while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) {
            element.remove_suffix(1);
        }
        if (!element.empty()) {
            int64_t parsed = 0;
            for (const char c : element) {
                if (!IsDigit(c)) {
                    return false;
                }
                parsed = std::min(parsed * 10 + (c - '0'), LENGTH_CEILING);
            }
            if (*length >= 0 && parsed != *length) {
                return false;
            }
            *length = parsed;
            named = true;
        }
        start = comma + 1;
    }
    return named;
}

// The header lines between the request line and the blank line: each a
// token, a colon and a value without NUL. White space before the colon or
// at a line's start (obsolete folding) would hide the field from
// GetHeaderValue while a proxy in front reads it, a line without a colon
// is no field at all, and lengths that disagree leave the body's end
// unknown: each is refused (400) rather than guessed at. `*length` gets
// the announced body length, -1 when none is announced.
int32_t CheckHeaderLines(std::string_view lines, int64_t* length)
{
    *length = -1;
    // HTTP/1.1 refuses a request with more than one Host: each reader
    // could take another one.
    int hosts = 0;
    size_t lineStart = 0;
    while (lineStart < lines.size()) {
        size_t lineEnd = lines.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = lines.size();
        }
        const std::string_view line = lines.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
            return 400;
        }
        const std::string_view value = line.substr(colon + 1);
        if (value.find('\0') != std::string_view::npos) {
            return 400;
        }
        if (EqualsIgnoringCase(line.substr(0, colon), "Content-Length") && !MergeContentLength(value, length)) {
            return 400;
        }
        if (EqualsIgnoringCase(line.substr(0, colon), "Host") && ++hosts > 1) {
            return 400;
        }
    }
    return 0;
}

template <class T>
bool ExtractNumber(const std::string& text, T& value)
{
    std::istringstream stream(text);
    T parsed{};
    stream >> parsed;
    if (stream.fail()) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

HttpServer::IUriHandler::Request::Request() : m_parameters(rapidjson::kObjectType, nullptr, 1024) {}

void HttpServer::IUriHandler::Request::AppendData(IDataStream* data)
{
    if (data == nullptr) {
        return;
    }
    std::string chunk;
    data->ReadString(chunk);
    AppendBytes(chunk);
}

void HttpServer::IUriHandler::Request::AppendBytes(const std::string& chunk)
{
    if (m_complete || m_errorStatus != 0) {
        return;  // nothing more belongs to this request
    }
    if (m_headerComplete) {
        m_body += chunk;
        CheckBodyComplete();
        return;
    }

    // The end marker may straddle the previous chunk.
    const size_t searchFrom = m_headerBlock.size() > 3 ? m_headerBlock.size() - 3 : 0;
    m_headerBlock += chunk;
    const size_t match = m_headerBlock.find(HEADER_END, searchFrom);
    if (match == std::string::npos) {
        if (m_headerBlock.size() > MAX_HEADER_BLOCK) {
            m_errorStatus = 431;
            m_headerBlock.clear();
        }
        return;
    }
    const size_t end = match + 4;
    if (end > MAX_HEADER_BLOCK) {
        m_errorStatus = 431;
        m_headerBlock.clear();
        return;
    }
    m_body.append(m_headerBlock, end, std::string::npos);
    m_headerBlock.resize(end);
    m_headerComplete = true;
    ParseHeaderBlock();
    if (m_errorStatus == 0 && !m_complete) {
        CheckBodyComplete();
    }
}

void HttpServer::IUriHandler::Request::ParseHeaderBlock()
{
    // Without its final blank line; the block ends in "\r\n\r\n".
    const std::string_view block(m_headerBlock.data(), m_headerBlock.size() - 2);
    if (HasBareLineBreak(block)) {
        m_errorStatus = 400;
        return;
    }
    const size_t requestLineEnd = block.find("\r\n");
    std::string_view method;
    std::string_view target;
    m_errorStatus = ParseRequestLine(block.substr(0, requestLineEnd), &method, &target);
    if (m_errorStatus != 0) {
        return;
    }
    if (method == "GET" || method == "PUT" || method == "POST" || method == "DELETE") {
        m_method = method;
        m_uri = target;
    } else {
        m_method = "UNSUPPORTED";
        m_uri.clear();
    }

    int64_t length = -1;
    m_errorStatus = CheckHeaderLines(block.substr(requestLineEnd + 2), &length);
    if (m_errorStatus != 0) {
        return;
    }

    std::string value;
    // Without chunked decoding the end of such a body cannot be told, and
    // the rest would be read as another request.
    if (Succeeded(GetHeaderValue("Transfer-Encoding", &value))) {
        m_errorStatus = 501;
        return;
    }
    if (length < 0) {
        m_complete = true;
        return;
    }
    if (length > MAX_BODY) {
        m_errorStatus = 413;
        return;
    }
    m_contentLength = static_cast<int32_t>(length);
    m_hasContentLength = true;
}

void HttpServer::IUriHandler::Request::CheckBodyComplete()
{
    if (!m_headerComplete || !m_hasContentLength) {
        return;
    }
    const size_t wanted = static_cast<size_t>(m_contentLength);
    if (m_body.size() < wanted) {
        return;
    }
    // Bytes past the announced length belong to whatever follows on the
    // connection, not to this body.
    if (m_body.size() > wanted) {
        m_excess.assign(m_body, wanted, std::string::npos);
        m_body.resize(wanted);
    }
    m_complete = true;
}

size_t HttpServer::IUriHandler::Request::HeldBytes() const
{
    const size_t announced = m_hasContentLength ? static_cast<size_t>(m_contentLength) : 0;
    return m_headerBlock.size() + std::max(m_body.size(), announced) + m_excess.size();
}

std::string HttpServer::IUriHandler::Request::TakeExcess()
{
    std::string excess;
    excess.swap(m_excess);
    return excess;
}

RESULT HttpServer::IUriHandler::Request::GetBody(std::string* out) const
{
    if (!m_complete || out == nullptr) {
        return RESULT_FAIL;
    }
    *out = m_body;
    return RESULT_OK;
}

RESULT HttpServer::IUriHandler::Request::GetHeaderValue(std::string name, std::string* out) const
{
    if (!m_headerComplete) {
        return RESULT_FAIL;
    }
    std::string upper;
    StringToUpper(m_headerBlock, upper);
    std::string key;
    StringToUpper(name, key);
    if (key.empty() || key.back() != ':') {
        key += ':';
    }
    key.insert(0, "\r\n");
    const size_t at = upper.find(key);
    if (at == std::string::npos) {
        return RESULT_FAIL;
    }
    const size_t lineEnd = m_headerBlock.find("\r\n", at + 2);
    if (lineEnd == std::string::npos) {
        return RESULT_FAIL;
    }
    const size_t valueStart = at + key.size();
    std::string value = valueStart <= lineEnd ? m_headerBlock.substr(valueStart, lineEnd - valueStart) : std::string();
    TrimRight(value);
    TrimLeft(value);
    if (out != nullptr) {
        *out = value;
    }
    return RESULT_OK;
}

size_t HttpServer::IUriHandler::Request::CountHeader(const std::string& name) const
{
    if (!m_headerComplete) {
        return 0;
    }
    // The lines after the request line; the block ends in a blank line.
    const std::string_view block(m_headerBlock);
    size_t count = 0;
    size_t lineStart = block.find("\r\n") + 2;
    while (lineStart < block.size()) {
        const size_t lineEnd = block.find("\r\n", lineStart);
        const std::string_view line = block.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsIgnoringCase(line.substr(0, colon), name)) {
            ++count;
        }
        lineStart = lineEnd == std::string_view::npos ? block.size() : lineEnd + 2;
    }
    return count;
}

RESULT HttpServer::IUriHandler::Request::GetHeaderValueAsFloat(const std::string& name, float* out) const
{
    std::string value;
    RESULT result = GetHeaderValue(name, &value);
    if (Succeeded(result) && out != nullptr && !ExtractNumber(value, *out)) {
        result = RESULT_FAIL;
    }
    return result;
}

RESULT HttpServer::IUriHandler::Request::GetHeaderValueAsUInt16(const std::string& name, uint16_t* out) const
{
    std::string value;
    RESULT result = GetHeaderValue(name, &value);
    if (Succeeded(result) && out != nullptr && !ExtractNumber(value, *out)) {
        result = RESULT_FAIL;
    }
    return result;
}

RESULT HttpServer::IUriHandler::Request::GetHeaderValueAsInt32(const std::string& name, int32_t* out) const
{
    std::string value;
    RESULT result = GetHeaderValue(name, &value);
    if (Succeeded(result) && out != nullptr && !ExtractNumber(value, *out)) {
        result = RESULT_FAIL;
    }
    return result;
}

RESULT HttpServer::IUriHandler::Request::GetHeaderValueAsUInt32(const std::string& name, uint32_t* out) const
{
    std::string value;
    RESULT result = GetHeaderValue(name, &value);
    if (Succeeded(result) && out != nullptr && !ExtractNumber(value, *out)) {
        result = RESULT_FAIL;
    }
    return result;
}

RESULT HttpServer::IUriHandler::Request::GetHeaderValueAsBool(const std::string& name, bool* out) const
{
    std::string value;
    const RESULT result = GetHeaderValue(name, &value);
    if (Succeeded(result) && out != nullptr) {
        std::string upper;
        StringToUpper(value, upper);
        int32_t number = 0;
        *out = upper == "TRUE" || (ExtractNumber(value, number) && number != 0);
    }
    return result;
}

RESULT HttpServer::IUriHandler::Request::GetHeaderValueAsIpv4(const std::string& name, uint32_t* out) const
{
    std::string value;
    RESULT result = GetHeaderValue(name, &value);
    if (Succeeded(result) && out != nullptr) {
        int a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(value.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) {
            return RESULT_FAIL;
        }
        // No range checks, as the address was always read; unsigned
        // arithmetic keeps out-of-range parts well defined.
        uint32_t address = static_cast<uint32_t>(a);
        address = (address << 8) | static_cast<uint32_t>(b);
        address = (address << 8) | static_cast<uint32_t>(c);
        address = (address << 8) | static_cast<uint32_t>(d);
        *out = address;
    }
    return result;
}

void HttpServer::IUriHandler::Request::ProcessRequestData()
{
    const size_t query = m_uri.find('?');
    const size_t pathEnd = query == std::string::npos ? m_uri.size() : query;
    if (m_handlerPath.size() < pathEnd) {
        const std::string rest = m_uri.substr(m_handlerPath.size(), pathEnd - m_handlerPath.size());
        size_t start = 0;
        while (start <= rest.size()) {
            size_t slash = rest.find('/', start);
            if (slash == std::string::npos) {
                slash = rest.size();
            }
            if (slash > start) {
                m_pathSegments.push_back(rest.substr(start, slash - start));
            }
            start = slash + 1;
        }
    }

    if (m_method == "GET") {
        if (query != std::string::npos) {
            ParseParameters(m_uri.substr(query + 1));
        }
        return;
    }
    if (m_method != "POST") {
        return;
    }

    std::string contentType;
    if (Failed(GetHeaderValue("Content-type", &contentType))) {
        contentType.clear();
    }
    if (contentType.find("application/x-www-form-urlencoded") != std::string::npos) {
        std::string body;
        if (Failed(GetBody(&body))) {
            LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to get body data of POST request");
            return;
        }
        ParseParameters(body);
    } else if (contentType.find("multipart/form-data") != std::string::npos) {
        ParseMultipart(contentType);
    } else if (contentType.find("application/json") != std::string::npos) {
        ParseJsonBody();
    }
}

RESULT HttpServer::IUriHandler::Request::ParseParameters(const std::string& text)
{
    if (!m_parameters.IsObject()) {
        return RESULT_OK;
    }
    auto& allocator = m_parameters.GetAllocator();
    size_t start = 0;
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        if (amp == std::string::npos) {
            amp = text.size();
        }
        const std::string piece = text.substr(start, amp - start);
        const size_t eq = piece.find('=');
        if (eq != std::string::npos) {
            const std::string name = UrlDecode(piece.substr(0, eq));
            const std::string value = UrlDecode(piece.substr(eq + 1));
            rapidjson::Value jsonName(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
            rapidjson::Value jsonValue(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator);
            m_parameters.AddMember(jsonName, jsonValue, allocator);
        }
        start = amp + 1;
    }
    return RESULT_OK;
}

void HttpServer::IUriHandler::Request::ParseJsonBody()
{
    std::string body;
    if (Failed(GetBody(&body))) {
        return;
    }
    try {
        rapidjson::Document parsed(&m_parameters.GetAllocator(), 1024);
        parsed.Parse<JSON_PARSE_FLAGS>(body.data(), body.size());
        if (!parsed.HasParseError()) {
            // The root value, whatever its type, becomes the parameters.
            static_cast<rapidjson::Value&>(m_parameters) = static_cast<rapidjson::Value&>(parsed);
        }
    } catch (const std::exception&) {
        LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to parse json data");
    }
}

void HttpServer::IUriHandler::Request::ParseMultipart(const std::string& contentType)
{
    const size_t at = contentType.find("boundary=");
    if (at == std::string::npos) {
        return;
    }
    const std::string delimiter = "--" + contentType.substr(at + 9);
    std::string body;
    if (Failed(GetBody(&body))) {
        return;
    }
    auto& allocator = m_parameters.GetAllocator();

    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        const size_t partStart = pos + delimiter.size();
        const size_t next = body.find(delimiter, partStart);
        if (next == std::string::npos) {
            break;  // the text after the closing delimiter is no part
        }
        const std::string part = body.substr(partStart, next - partStart);
        pos = next;

        const size_t nameAt = part.find("name=\"");
        if (nameAt == std::string::npos) {
            continue;
        }
        const size_t nameStart = nameAt + 6;
        const size_t nameEnd = part.find('"', nameStart);
        const std::string name =
            part.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);

        // Content between the blank line and the last line break; a part
        // without a blank line has no content.
        const size_t blank = part.find(HEADER_END);
        std::string content;
        if (blank != std::string::npos) {
            const size_t contentStart = blank + 4;
            const size_t lastBreak = part.rfind("\r\n");
            if (lastBreak != std::string::npos && lastBreak >= contentStart) {
                content = part.substr(contentStart, lastBreak - contentStart);
            } else {
                content = part.substr(contentStart);
            }
        }

        const size_t typeAt = part.find("Content-Type: ");
        if (typeAt != std::string::npos) {
            const size_t lineEnd = part.find("\r\n", typeAt);
            const std::string typeLine =
                part.substr(typeAt, lineEnd == std::string::npos ? std::string::npos : lineEnd - typeAt);
            if (typeLine.find("json", 14) != std::string::npos) {
                try {
                    rapidjson::Document parsed(&allocator, 1024);
                    parsed.Parse<JSON_PARSE_FLAGS>(content.data(), content.size());
                    // Only an object's members are taken; anything else adds nothing.
                    if (!parsed.HasParseError() && parsed.IsObject() && m_parameters.IsObject()) {
                        for (auto& member : parsed.GetObject()) {
                            m_parameters.AddMember(member.name, member.value, allocator);
                        }
                    }
                } catch (const std::exception&) {
                    LOG_WRITE(LOG_LEVEL_SEVERE, 0, "Failed to parse json data");
                }
                continue;
            }
        }

        if (m_parameters.IsObject()) {
            rapidjson::Value jsonName(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
            rapidjson::Value jsonValue(content.data(), static_cast<rapidjson::SizeType>(content.size()), allocator);
            m_parameters.AddMember(jsonName, jsonValue, allocator);
        }
    }
}

}  // namespace tavrelo
