// Which keys are down, asked of the X server while xdotool holds them: the
// answer is the server's at once, with no event read by the application.
#include "KeyboardState.h"
#include "TestShell.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <string>

namespace {

using Key = tavrelo::IKeyboardState::Key;

// The X key code of an X key name, as the server maps it.
uint32_t KeyCode(const std::string& name)
{
    const std::string code =
        tavrelo::test::RunCommand("xmodmap -pke | awk '$4 == \"" + name + "\" { print $2; exit }'");
    return static_cast<uint32_t>(std::stoul(code));
}

// xdotool's request reaches the server before xdotool ends, but may be
// taken after this client's next one: the answer is asked until it comes,
// for up to 10 s.
bool Becomes(tavrelo::IKeyboardState& keyboard, uint32_t code, Key state)
{
    QElapsedTimer waited;
    waited.start();
    while (keyboard.IsDown(code) != state) {
        if (waited.elapsed() > 10000) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

TEST(KeyboardStateTest, AKeyIsDownWhileHeldAndUpOnceLetGo)
{
    int argc = 1;
    char name[] = "KeyboardStateTests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const std::unique_ptr<tavrelo::IKeyboardState> keyboard = tavrelo::platform::CreateKeyboardState();
    for (const char* key : {"space", "Return", "BackSpace"}) {
        SCOPED_TRACE(key);
        const uint32_t code = KeyCode(key);
        EXPECT_EQ(keyboard->IsDown(code), Key::Up);
        ASSERT_EQ(tavrelo::test::RunCommand(std::string("xdotool keydown ") + key + "; echo $?"), "0\n");
        EXPECT_TRUE(Becomes(*keyboard, code, Key::Down));
        EXPECT_EQ(keyboard->IsDown(KeyCode("a")), Key::Up);
        ASSERT_EQ(tavrelo::test::RunCommand(std::string("xdotool keyup ") + key + "; echo $?"), "0\n");
        EXPECT_TRUE(Becomes(*keyboard, code, Key::Up));
    }
    // Beyond the codes X has: not a key of its.
    EXPECT_EQ(keyboard->IsDown(256), Key::Unknown);
}

}  // namespace
