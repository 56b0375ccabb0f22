// The program as the process tests start it where they must send a quit
// signal exactly between two steps of its start-up: where
// VANTORRA_HOLD_START_AT (a comma-separated list) names the step, the process
// stops itself (SIGSTOP) until it is continued. The program a user starts
// has no such hold.

#include "ClientMain.h"

#include <QByteArray>
#include <QList>

#include <csignal>

namespace {

class HoldAtNamedSteps : public IStartUpSteps {
public:
    void OnStartUpStep(const char* name) override
    {
        if (m_held.contains(QByteArray(name))) {
            ::raise(SIGSTOP);
        }
    }

private:
    const QList<QByteArray> m_held = qgetenv("VANTORRA_HOLD_START_AT").split(',');
};

}  // namespace

int main(int argc, char** argv)
{
    HoldAtNamedSteps steps;
    return ClientMain(argc, argv, &steps);
}
