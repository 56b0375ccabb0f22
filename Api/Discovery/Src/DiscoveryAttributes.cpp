/*
 * Turns the attribute text of an announcement into a set of tags, and defines how tags compare,
 * match a filter and travel over a data stream. ParseTags cuts the text into key=value pairs at
 * semicolons and hands each TG value to ParseTagList, which cuts it at commas into name:number
 * entries. CompareNames underlies the Tag operators, so set membership, duplicates and filter
 * lookups ignore ASCII case and look at the name alone. Nothing is shared between calls; the
 * caller owns the set being filled.
 */
#include "DiscoveryAttributes.h"

#include "IDataStream.h"
#include "StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tavrelo {
namespace vantorra {
namespace client {

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned char UpperAscii(char c)
{
    // Unsigned, so that bytes above 0x7F sort after the ASCII letters whether or not plain char is
    // signed.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// The text a C string scan would see: up to the first 0 byte.
size_t ScanLength(const std::string& text)
{
    const size_t nul = text.find('\0');
    return nul == std::string::npos ? text.size() : nul;
}

// Reads "%2[a-zA-Z]=%1024[^;]" from the start of `text`. True when both the
// key and a non-empty value were read; a value longer than the limit is cut.
bool ReadPair(const std::string& text, std::string* key, std::string* value)
{
    const size_t end = ScanLength(text);
    size_t pos = 0;
    while (pos < end && pos < 2 && IsAsciiLetter(text[pos])) {
        ++pos;
    }
    // The "=" must follow one or two letters directly: "TG=Sales:3;" gives the key "TG" and the
    // value "Sales:3", while "ABC=1;" fails on its third letter.
    if (pos == 0 || pos >= end || text[pos] != '=') {
        return false;
    }
    key->assign(text, 0, pos);
    ++pos;
    const size_t start = pos;
    while (pos < end && pos - start < DiscoveryAttributes::MAX_VALUE && text[pos] != ';') {
        ++pos;
    }
    if (pos == start) {
        return false;
    }
    value->assign(text, start, pos - start);
    return true;
}

// Reads "%255[^:]:%d" from the start of `text`; the number keeps the
// conversion's low 32 bits, of which the caller uses the low 8.
bool ReadTagEntry(const std::string& text, std::string* name, uint32_t* number)
{
    const size_t end = ScanLength(text);
    size_t pos = 0;
    while (pos < end && pos < DiscoveryAttributes::MAX_TAG_NAME && text[pos] != ':') {
        ++pos;
    }
    // A name that reaches the limit without a ":" behind it is refused, not cut, unlike a long
    // value in ReadPair.
    if (pos == 0 || pos >= end || text[pos] != ':') {
        return false;
    }
    name->assign(text, 0, pos);
    ++pos;
    while (pos < end && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= end || !std::isdigit(static_cast<unsigned char>(text[pos]))) {
        return false;
    }
    // "300" gives 300, of which the caller keeps 44; "-1" gives 0xFFFFFFFF, of which it keeps 255.
    // Reading ends at the first character that is not a digit, and the rest of the entry is
    // ignored.
    uint32_t value = 0;  // wraps instead of overflowing
    while (pos < end && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10u + static_cast<uint32_t>(text[pos] - '0');
        ++pos;
    }
    *number = negative ? 0u - value : value;
    return true;
}

}  // namespace

// The first byte that differs after upper-casing decides, then the length: "Lab" equals "LAB" and
// comes before "lab2". The tag sets are sorted by this, so a change here also changes which names
// count as duplicates.
int DiscoveryAttributes::CompareNames(const std::string& a, const std::string& b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char ca = UpperAscii(a[i]);
        const unsigned char cb = UpperAscii(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

void DiscoveryAttributes::ParseTags(const std::string& attributes, std::set<IDiscovery::Tag>* tags)
{
    if (tags == nullptr) {
        return;
    }
    // Emptied once per text, so a refreshed entry drops the tags of its previous record, while
    // several TG pairs in one text add to the same set.
    tags->clear();
    std::string rest = attributes.substr(0, MAX_ATTRIBUTES);
    size_t semicolon;
    // A last pair without its closing ";" is never read.
    while ((semicolon = rest.find(';')) != std::string::npos) {
        std::string key;
        std::string value;
        // The key test is case-sensitive. Whether or not the pair is used, the erase below goes on
        // behind its semicolon, which also skips the part of a value beyond the limit.
        if (ReadPair(rest, &key, &value) && key == "TG") {
            ParseTagList(value, tags);
        }
        rest.erase(0, semicolon + 1);
    }
}

void DiscoveryAttributes::ParseTagList(const std::string& value, std::set<IDiscovery::Tag>* tags)
{
    if (tags == nullptr) {
        return;
    }
    std::string rest = value;
    // The limit is on the size of the set, so duplicates and malformed entries do not use it up,
    // and it spans all TG pairs of one text.
    while (!rest.empty() && tags->size() < MAX_TAGS) {
        std::string name;
        uint32_t number = 0;
        if (ReadTagEntry(rest, &name, &number)) {
            // Decoded only after the entry has been split off, so an escaped separator stays in
            // the name: "R%2CD:4" gives the tag "R,D" with the number 4.
            name = ReplaceAll(name, "%3A", ":");
            name = ReplaceAll(name, "%2C", ",");
            name = ReplaceAll(name, "%3B", ";");
            // The first of two names equal without regard to case stays.
            tags->insert(IDiscovery::Tag(name, static_cast<uint8_t>(number & 0xFFu)));
        }
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            break;
        }
        rest.erase(0, comma + 1);
    }
}

bool DiscoveryAttributes::MatchesFilter(const std::set<IDiscovery::Tag>& tags, const std::set<std::string>& filter)
{
    for (const std::string& name : filter) {
        // The 0 is only a filler, as the lookup compares names. Each filter name must be present;
        // an empty filter matches any display.
        if (tags.find(IDiscovery::Tag(name, 0)) == tags.end()) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// IDiscovery::Tag

bool IDiscovery::Tag::operator<(const Tag& other) const
{
    // std::set takes two tags for the same when neither is less than the other, so this has to
    // agree with operator== below.
    return DiscoveryAttributes::CompareNames(name, other.name) < 0;
}

bool IDiscovery::Tag::operator==(const Tag& other) const
{
    return DiscoveryAttributes::CompareNames(name, other.name) == 0;
}

// Writes the fields in the order in which Deserialize reads them and stops at the first failure;
// the two must be changed together.
RESULT IDiscovery::Tag::Serialize(IDataStream* stream) const
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RESULT r = stream->WriteString(name);
    if (Succeeded(r)) {
        r = stream->WriteUint8(colorIndex);
    }
    if (Succeeded(r)) {
        r = stream->WriteUint32(count);
    }
    return r;
}

// A failure part way leaves the fields read before it overwritten, so the tag is complete only
// when the result is a success.
RESULT IDiscovery::Tag::Deserialize(IDataStream* stream)
{
    if (stream == nullptr) {
        return RESULT_INVALID_POINTER;
    }
    RESULT r = stream->ReadString(name);
    if (Succeeded(r)) {
        r = stream->ReadUint8(colorIndex);
    }
    if (Succeeded(r)) {
        r = stream->ReadUint32(count);
    }
    return r;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
