#pragma once

#include "IDiscovery.h"

#include <set>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// The attribute string of an announcement ("KEY=value;" pairs) and its tag
// list ("TG=name:colour,name:colour;"). Parsing works on bounded copies and
// never fails: what does not match yields no tag.
class DiscoveryAttributes {
public:
    static constexpr size_t MAX_VALUE = 1024;
    static constexpr size_t MAX_TAG_NAME = 255;
    // What one display's tags may hold, whatever its attribute string says.
    static constexpr size_t MAX_TAGS = 64;
    static constexpr size_t MAX_ATTRIBUTES = 4096;

    // Replaces `tags` by the tags of the "TG" pair(s) of the string's first
    // MAX_ATTRIBUTES bytes, at most MAX_TAGS of them.
    static void ParseTags(const std::string& attributes, std::set<IDiscovery::Tag>* tags);
    // Adds the tags of one tag list (the value of "TG") to `tags`, until it
    // holds MAX_TAGS.
    static void ParseTagList(const std::string& value, std::set<IDiscovery::Tag>* tags);
    // True when every filter name is among the tags, without regard to case;
    // an empty filter passes every display.
    static bool MatchesFilter(const std::set<IDiscovery::Tag>& tags, const std::set<std::string>& filter);
    // The tag order: ASCII letters upper-cased, byte by byte, a name before a
    // longer one that it begins.
    static int CompareNames(const std::string& a, const std::string& b);
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
