#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DescriptorPressure.h"
#include "LocalPeerOwner.h"

namespace {

using tavrelo::platform::LocalPeerOwner;
using tavrelo::platform::PeerOwner;

constexpr uint32_t kLoopback = 0x7f000001;

// A loopback connection: its client end's port and the listener's.
struct Loopback {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    int served = -1;
    uint16_t clientPort = 0;
    uint16_t serverPort = 0;

    Loopback()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        socklen_t length = sizeof(address);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return;
        }
        serverPort = ntohs(address.sin_port);
        served = accept(listener, nullptr, nullptr);
        length = sizeof(address);
        getsockname(client, reinterpret_cast<sockaddr*>(&address), &length);
        clientPort = ntohs(address.sin_port);
    }
    ~Loopback()
    {
        for (int fd : {listener, client, served}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

// The remote control vets each request's peer while the program may be at
// its open-file limit: the question needs no descriptor of its own, and a
// connection that does not exist is nobody's.
TEST(LocalPeerOwnerTest, AnswersWithNoDescriptorFree)
{
    Loopback connection;
    ASSERT_GE(connection.served, 0);
    LocalPeerOwner owners;
    EXPECT_EQ(owners.Find(kLoopback, connection.clientPort, kLoopback, connection.serverPort), PeerOwner::CurrentUser);
    {
        tavrelo::test::DescriptorPressure pressure(0);
        ASSERT_TRUE(pressure.Applied());
        EXPECT_EQ(owners.Find(kLoopback, connection.clientPort, kLoopback, connection.serverPort),
                  PeerOwner::CurrentUser);
        EXPECT_EQ(
            owners.Find(kLoopback, static_cast<uint16_t>(connection.clientPort + 1), kLoopback, connection.serverPort),
            PeerOwner::Unknown);
    }
}

}  // namespace
