// The one QCoreApplication of ControlUITests.
#include "QtTestApplication.h"

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QCoreApplication>);

}  // namespace
