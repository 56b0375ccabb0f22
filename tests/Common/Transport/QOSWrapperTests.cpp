#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QOSWrapper.h"
#include "QosApi.h"
#include "TransportTestSupport.h"

using namespace tavrelo;

namespace {

class TcpSocket {
public:
    TcpSocket() : fd(::socket(AF_INET, SOCK_STREAM, 0)) {}
    ~TcpSocket() { ::close(fd); }
    int Tos() const
    {
        int tos = -1;
        socklen_t length = sizeof(tos);
        ::getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &length);
        return tos;
    }
    int fd;
};

TEST(QOSWrapper, MarksTheExactValueAndPicksTrafficTypeByPrefix)
{
    struct Case {
        int dscp;
        int trafficType;
    };
    const Case cases[] = {
        {46, QosApi::TRAFFIC_TYPE_AUDIO_VIDEO}, {56, QosApi::TRAFFIC_TYPE_VOICE},
        {8, QosApi::TRAFFIC_TYPE_BACKGROUND},   {0, QosApi::TRAFFIC_TYPE_BEST_EFFORT},
        {7, QosApi::TRAFFIC_TYPE_BEST_EFFORT},  {16, QosApi::TRAFFIC_TYPE_AUDIO_VIDEO},
        {48, QosApi::TRAFFIC_TYPE_VOICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dscp);
        TcpSocket socket;
        EXPECT_EQ(c.trafficType, QOSWrapper::TrafficTypeForPrefix((c.dscp >> 3) & 7));
        EXPECT_EQ(RESULT_OK, QOSWrapper::SetDSCP(&socket.fd, c.dscp));
        EXPECT_EQ(c.dscp << 2, socket.Tos());
    }
    // Support is looked for once per process.
    EXPECT_TRUE(QOSWrapper::IsInitializedForTesting());
    EXPECT_EQ(1, QOSWrapper::LoadAttemptsForTesting());
}

TEST(QOSWrapper, RefusedExactValueFallsBackToItsClassAndWarns)
{
    transport_test::LogCapture log;
    QosApi::SetRefuseExactValuesForTesting(true);
    TcpSocket socket;
    EXPECT_EQ(RESULT_OK, QOSWrapper::SetDSCP(&socket.fd, 46));
    EXPECT_EQ(40 << 2, socket.Tos());
    EXPECT_TRUE(log.Contains("Could not set precise QoS DSCP Value.  DSCP Prefix value of 5 set instead."));
    QosApi::SetRefuseExactValuesForTesting(false);
}

TEST(QOSWrapper, BadSocketOrValue)
{
    transport_test::LogCapture log;
    int closed = -1;
    EXPECT_EQ(RESULT_WRITE_FAILED, QOSWrapper::SetDSCP(&closed, 46));
    TcpSocket socket;
    // Out of range: refused quietly, the socket keeps its mark.
    EXPECT_EQ(RESULT_OK, QOSWrapper::SetDSCP(&socket.fd, 64 + 46));
    EXPECT_EQ(0, socket.Tos());
    EXPECT_FALSE(log.Contains("Could not set precise"));
}

}  // namespace
