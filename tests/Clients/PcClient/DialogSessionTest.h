#pragma once

// The main dialog made as the program makes it, then a session with the
// simulator: the set-up of the tests that watch what the dialog tells the
// user during a session.

#include "../ClientLayer/ClientLayerSessionTest.h"
#include "MainDialog.h"
#include "PcClientTestSupport.h"
#include "ResourceSets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

class DialogSessionTest : public ClientLayerSessionTest {
protected:
    void SetUp() override
    {
        ClientLayerSessionTest::SetUp();
        layer->SetIsFirstRun(false);
        RegisterResourceSets();
        dialog = std::make_unique<MainDialog>("");
        DialogMade();
        StartSim();
        ConnectAndWaitForSession();
        const std::vector<std::string> lines = events.Lines();
        displayName = lines.back().substr(std::string("connected ").size());
        displayName.erase(displayName.rfind(' '));
    }
    void TearDown() override
    {
        layer->Disconnect();
        dialog.reset();
        ClientLayerSessionTest::TearDown();
    }
    // Before the session: what the test sets on the dialog.
    virtual void DialogMade() {}

    static bool Until(const std::function<bool()>& condition) { return pcclient_test::WaitFor(condition, 30000); }

    std::unique_ptr<MainDialog> dialog;
    // The display's name as the session reports it.
    std::string displayName;
};

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
