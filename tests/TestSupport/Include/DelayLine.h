#pragma once

// An emulated link between two network namespaces of this process, for the
// benchmarks and tests that need a round trip and a rate that TCP itself
// sees: each
// side has a TUN device, and the line carries the IP packets between them,
// each direction at the link's rate, delayed by half the round trip, with a
// queue of one round trip's worth at the bottleneck (tail drop). It acks
// nothing itself: the two TCP ends see each other's segments only.
//
// The kernel needs no netem; the process needs CAP_NET_ADMIN in namespaces
// of its own (root, or a user namespace). Namespaces are per thread: the
// thread that calls Create stays in the near side's namespace (its sockets
// reach the far side at FarAddress()), and RunFar runs a function on a
// thread in the far side's namespace, where whatever it starts (a display
// simulator, a listener) stays.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavrelo {
namespace test {

class DelayLine {
public:
    using Clock = std::chrono::steady_clock;

    ~DelayLine()
    {
        m_stop = true;
        for (std::thread& pump : m_pumps) {
            pump.join();
        }
        for (int fd : {m_tun[0], m_tun[1], m_farNamespace}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // 10.77.0.1 here, 10.77.0.2 there, host order.
    static constexpr uint32_t kNearAddress = 0x0A4D0001u;
    static constexpr uint32_t kFarAddress = 0x0A4D0002u;

    // Moves the calling thread into a new namespace (the near side) and
    // makes the far side; false, with the reason on stderr, when the system
    // refuses.
    bool Create()
    {
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::perror("unshare");
            return false;
        }
        if (!Side("dn0", "10.77.0.1", "10.77.0.2", &m_tun[0])) {
            return false;
        }
        bool made = false;
        std::thread far([&] {
            made = ::unshare(CLONE_NEWNET) == 0 && Side("df0", "10.77.0.2", "10.77.0.1", &m_tun[1]);
            if (made) {
                m_farNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            }
        });
        far.join();
        return made && m_farNamespace >= 0;
    }

    // The link from now on; packets in flight keep the old one's timing.
    void SetLink(uint64_t bitsPerSecond, std::chrono::microseconds roundTrip)
    {
        m_bytesPerSecond.store(bitsPerSecond / 8);
        m_oneWayUs.store(roundTrip.count() / 2);
        if (m_pumps.empty()) {
            m_pumps.emplace_back([this] { Pump(m_tun[0], m_tun[1], nullptr); });
            m_pumps.emplace_back([this] { Pump(m_tun[1], m_tun[0], &m_farHeld); });
        }
    }

    // While held, what the far side sends stays on the line, in order, and
    // leaves once released: the near side hears nothing from it, not even
    // the acknowledgements of what it sent.
    void HoldFarSide(bool hold) { m_farHeld.store(hold); }
    bool FarSideHeld() const { return m_farHeld.load(); }

    // Runs `run` on a thread in the far side's namespace and waits for it.
    void RunFar(const std::function<void()>& run)
    {
        std::thread far([&] {
            if (::setns(m_farNamespace, CLONE_NEWNET) != 0) {
                std::perror("setns");
                return;
            }
            run();
        });
        far.join();
    }

private:
    static bool Side(const char* name, const char* own, const char* peer, int* fd)
    {
        *fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (*fd < 0 || ::ioctl(*fd, TUNSETIFF, &request) != 0) {
            std::perror("tun");
            return false;
        }
        // The shell runs in this thread's namespace.
        const std::string setUp = std::string("ip link set lo up && ip link set ") + name +
                                  " mtu 9000 up && ip addr add " + own + "/32 dev " + name + " && ip route add " +
                                  peer + "/32 dev " + name;
        if (std::system(setUp.c_str()) != 0) {
            std::fprintf(stderr, "could not set up %s\n", name);
            return false;
        }
        return true;
    }

    struct Packet {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    // held: while it is set, nothing leaves the line.
    void Pump(int from, int to, const std::atomic<bool>* held)
    {
        std::deque<Packet> line;
        Clock::time_point free = Clock::now();
        std::vector<char> buffer(65536);
        while (!m_stop.load()) {
            const Clock::time_point now = Clock::now();
            // Due packets leave; then wait for the next one or for input
            // (held, looking again within the slice).
            const bool holding = held != nullptr && held->load();
            while (!holding && !line.empty() && line.front().due <= now) {
                if (::write(to, line.front().bytes.data(), line.front().bytes.size()) < 0) {
                    // The far device is full: the packet is lost, as on a link.
                }
                line.pop_front();
            }
            timespec wait{0, 50 * 1000 * 1000};
            if (!holding && !line.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(line.front().due - now).count();
                wait.tv_sec = static_cast<time_t>(left / 1000000000);
                wait.tv_nsec = static_cast<long>(left % 1000000000);
            }
            pollfd entry{from, POLLIN, 0};
            if (::ppoll(&entry, 1, &wait, nullptr) <= 0) {
                continue;
            }
            const uint64_t rate = m_bytesPerSecond.load();
            const auto oneWay = std::chrono::microseconds(m_oneWayUs.load());
            // A round trip's worth of queue at the bottleneck, at least 64 KB.
            const auto queueLimit = std::max(std::chrono::duration_cast<Clock::duration>(oneWay * 2),
                                             std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                                                 65536ull * 1000000000 / std::max<uint64_t>(rate, 1))));
            for (;;) {
                const ssize_t got = ::read(from, buffer.data(), buffer.size());
                if (got <= 0) {
                    break;
                }
                const Clock::time_point arrived = Clock::now();
                free = std::max(free, arrived);
                if (free - arrived > queueLimit) {
                    continue;  // tail drop
                }
                free += std::chrono::nanoseconds(static_cast<uint64_t>(got) * 1000000000 / std::max<uint64_t>(rate, 1));
                line.push_back(Packet{free + oneWay, std::vector<char>(buffer.data(), buffer.data() + got)});
            }
        }
    }

    int m_tun[2] = {-1, -1};
    int m_farNamespace = -1;
    std::atomic<uint64_t> m_bytesPerSecond{125000000};
    std::atomic<int64_t> m_oneWayUs{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_farHeld{false};
    std::vector<std::thread> m_pumps;
};

}  // namespace test
}  // namespace tavrelo
