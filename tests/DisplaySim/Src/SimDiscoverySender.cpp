/*
 * Turns display announcements into text and sends each as one UDP datagram to a fixed IPv4 address
 * and port. Send formats an announcement and passes it to SendRaw, which takes arbitrary bytes as
 * well. The constructor opens one socket for the sends to share, and the destructor closes it.
 */
#include "SimDiscoverySender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace tavrelo {
namespace sim {

const UUID SimDiscoverySender::SERVICE_ID("4bb66990-daad-11e3-9c1a-0800200c9a66");

SimDiscoverySender::SimDiscoverySender(uint32_t targetIpv4, uint16_t targetPort)
    : m_targetIpv4(targetIpv4), m_targetPort(targetPort)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    // A broadcast target reaches every discovery listener of the process,
    // where a unicast datagram reaches only one of them.
    const int one = 1;
    if (m_socket >= 0) {
        ::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    }
}

SimDiscoverySender::~SimDiscoverySender()
{
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

std::string SimDiscoverySender::Format(const SimAnnouncement& a)
{
    char numbers[64];
    // Hex without prefix or padding: ipv4 0x7f000001, port 10000 and flags 0 give
    // "-7f000001-2710-0-".
    std::snprintf(numbers, sizeof(numbers), "-%x-%hx-%x-", a.ipv4, a.port, a.flags);
    std::string text = "DISC" + SERVICE_ID.ToString() + numbers + a.name;
    // The id and the attributes are told apart by their line, so attributes go out only behind an
    // id; with a nil id they are left out.
    if (!a.id.IsNil()) {
        text += "\n" + a.id.ToString();
        if (!a.attributes.empty()) {
            std::string escaped;
            for (char c : a.attributes) {
                // A raw newline would end the attribute line early.
                if (c == '\n') {
                    escaped += "%0A";
                } else {
                    escaped += c;
                }
            }
            text += "\n" + escaped;
        }
    }
    return text;
}

std::string SimDiscoverySender::TagAttributes(const std::vector<SimTag>& tags)
{
    std::string list;
    for (const SimTag& tag : tags) {
        std::string name;
        for (char c : tag.name) {
            name += c == ':' ? std::string("%3A") : c == ',' ? std::string("%2C") : c == ';' ? std::string("%3B")
                                                                                                : std::string(1, c);
        }
        // Tags "a:b" with colour 5 and "c" with colour 7 become "TG=a%3Ab:5,c:7;". Only the
        // separators are escaped, and no tags give an empty string.
        list += (list.empty() ? "" : ",") + name + ":" + std::to_string(tag.color);
    }
    return list.empty() ? std::string() : "TG=" + list + ";";
}

bool SimDiscoverySender::Send(const SimAnnouncement& announcement)
{
    return SendRaw(Format(announcement));
}

bool SimDiscoverySender::SendRaw(const std::string& bytes)
{
    // A socket that could not be opened shows up here, as a failed send.
    if (m_socket < 0) {
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_targetPort);
    // The address is held in host byte order and swapped here.
    target.sin_addr.s_addr = htonl(m_targetIpv4);
    const ssize_t sent =
        ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace sim
}  // namespace tavrelo
