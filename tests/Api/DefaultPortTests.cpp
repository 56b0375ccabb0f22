// Port 0 stands for the display's default port. The default port is fixed,
// so this test runs alone under a ctest resource lock.

#include "SdkTestSupport.h"

namespace sdktest {
namespace {

using tavrelo::sim::SimPort;

class ConnectionTest : public SimulatorTest {};

TEST_F(ConnectionTest, PortZeroMeansTheDefaultPort)
{
    SimConfig config;
    config.basePort = DEFAULT_DISPLAY_PORT;
    sim.reset(new DisplaySimulator(config));
    if (Failed(sim->Start())) {
        sim.reset();
        GTEST_SKIP() << "port 53100 is busy on this machine";
    }
    Ref<IConnection> connection;
    ASSERT_EQ(Connection::CreateInstance(LOOPBACK, 0, connection.out(), false, "", false), RESULT_OK);
    ASSERT_EQ(connection->Initialize(5000), RESULT_OK);
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Callbacks, 1, 2000));
    EXPECT_TRUE(sim->WaitForOpenConnections(SimPort::Stream, 2, 2000));
}

}  // namespace
}  // namespace sdktest
