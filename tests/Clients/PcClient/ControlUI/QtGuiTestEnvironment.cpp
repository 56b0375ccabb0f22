// The one QApplication of a test executable with windows and dialogs.
#include "QtTestApplication.h"

#include <QApplication>

namespace {

::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new pcclient_test::AppEnvironment<QApplication>);

}  // namespace
