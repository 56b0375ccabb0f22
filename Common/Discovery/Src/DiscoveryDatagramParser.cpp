#include "DiscoveryDatagramParser.h"

#include "StringUtils.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tavrelo {

namespace {

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads one line field starting at `pos`: the characters up to the next
// newline or the end, at most `limit` of them kept; the rest of the line is
// skipped. Returns false for an empty field.
bool ReadLineField(const std::string& text, size_t& pos, size_t limit, std::string& out)
{
    const size_t end = text.find('\n', pos);
    const size_t lineEnd = end == std::string::npos ? text.size() : end;
    if (lineEnd == pos) {
        return false;
    }
    out.assign(text, pos, std::min(lineEnd - pos, limit));
    pos = lineEnd;
    return true;
}

void SkipSpace(const std::string& text, size_t& pos)
{
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
}

}  // namespace

DiscoveryDatagramParser::DiscoveryDatagramParser(const UUID& serviceId) : m_prefix("DISC" + serviceId.ToString()) {}

bool DiscoveryDatagramParser::Parse(const char* data, size_t length, DiscoveryAnnouncement* out) const
{
    if (data == nullptr || out == nullptr) {
        return false;
    }
    // A terminated copy of at most one receive buffer; the text ends at the
    // first 0 byte like any C string.
    const size_t bounded = strnlen(data, std::min(length, MAX_DATAGRAM));
    const std::string text(data, bounded);

    DiscoveryAnnouncement record;

    // Magic, service id and the three hexadecimal numbers keep the C
    // library's rules (optional 0x, leading blanks, stop at a non-digit).
    // The format holds only the fixed prefix (letters, hex digits and
    // hyphens) and conversions with no text field, so nothing can overrun.
    const std::string format = m_prefix + "-%x-%hx-%x-%n";
    unsigned int address = 0;
    unsigned short port = 0;
    unsigned int flags = 0;
    int consumed = -1;
    std::sscanf(text.c_str(), format.c_str(), &address, &port, &flags, &consumed);
    if (consumed < 0) {
        return false;
    }
    record.ipv4 = address;
    record.port = port;
    record.flags = flags;

    size_t pos = static_cast<size_t>(consumed);
    if (!ReadLineField(text, pos, MAX_NAME, record.name)) {
        return false;
    }

    SkipSpace(text, pos);
    std::string id;
    if (ReadLineField(text, pos, MAX_DISPLAY_ID, id)) {
        record.id = UUID(id);
        SkipSpace(text, pos);
        std::string attributes;
        if (ReadLineField(text, pos, MAX_ATTRIBUTES, attributes)) {
            record.attributes = ReplaceAll(attributes, "%0A", "\n");
        }
    }
    *out = std::move(record);
    return true;
}

}  // namespace tavrelo
