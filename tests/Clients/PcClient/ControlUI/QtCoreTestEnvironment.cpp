// The one QCoreApplication of ControlUITests.
#include "QtTestApplication.h"

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavrelo::test::QtApplicationEnvironment<QCoreApplication>);

}  // namespace
