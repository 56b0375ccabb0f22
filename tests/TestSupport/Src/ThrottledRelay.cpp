/*
 * Relays three consecutive loopback ports to the three ports that start at a display base port,
 * limiting the rate of what clients send on the middle one. Start binds the listeners and launches
 * the accept thread; each relayed connection gets its own socket to the display and two pump
 * threads, one per direction. m_lock guards the socket and pump lists, while the m_stop and
 * m_reading flags steer the running threads. Stop ends the acceptor first, then the pumps, and
 * closes the relayed sockets last.
 */
#include "ThrottledRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace tavrelo {
namespace test {

namespace {

using Clock = std::chrono::steady_clock;

// The slow side's receive buffer (the kernel doubles it): about what a
// link's own queue holds, so the backlog builds up in the sender.
constexpr int kThrottledReceiveBuffer = 32 * 1024;
// The slow side passes at most this many slices a second.
constexpr uint32_t kSlicesPerSecond = 50;

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int Listen(uint16_t port, bool throttled)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (throttled) {
        // Set before listening, so the accepted socket's window follows it.
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kThrottledReceiveBuffer, sizeof(kThrottledReceiveBuffer));
    }
    const sockaddr_in address = Loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the data, so the rest is sent in further rounds. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

// The rate is at least 50 bytes a second, so that a slice, rate / 50, is at least 1 byte. A recv
// of 0 bytes returns 0, which Pump takes for the end of the connection.
ThrottledRelay::ThrottledRelay(uint16_t displayBasePort, uint32_t bytesPerSecond)
    : m_displayBasePort(displayBasePort), m_bytesPerSecond(std::max<uint32_t>(bytesPerSecond, kSlicesPerSecond))
{
}

ThrottledRelay::~ThrottledRelay()
{
    Stop();
}

bool ThrottledRelay::Start()
{
    // Three consecutive ports, kept bound from the moment they are found.
    std::mt19937 random(std::random_device{}());
    // The highest base, 50000, keeps base + 2 within 16 bits.
    std::uniform_int_distribution<int> bases(20000, 50000);
    for (int attempt = 0; attempt < 200 && m_basePort == 0; ++attempt) {
        const auto base = static_cast<uint16_t>(bases(random));
        for (int i = 0; i < 3; ++i) {
            m_listeners[i] = Listen(static_cast<uint16_t>(base + i), i == 1);
        }
        if (m_listeners[0] >= 0 && m_listeners[1] >= 0 && m_listeners[2] >= 0) {
            m_basePort = base;
            break;
        }
        // One taken port spoils the whole trio, so the ports that did bind are released before
        // another base is tried.
        for (int& fd : m_listeners) {
            if (fd >= 0) {
                ::close(fd);
            }
            fd = -1;
        }
    }
    if (m_basePort == 0) {
        return false;
    }
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void ThrottledRelay::Stop()
{
    // Only the first call does the work, so the destructor may follow an explicit Stop.
    if (m_stop.exchange(true)) {
        return;
    }
    // Once the acceptor has ended, no Forward can add sockets or pumps behind the steps below.
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    for (int& fd : m_listeners) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
    std::vector<std::thread> pumps;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Shutdown wakes pumps blocked in recv or send. Closing waits until they are joined, since
        // a closed descriptor's number could be reused while a pump still holds it.
        for (int fd : m_sockets) {
            ::shutdown(fd, SHUT_RDWR);
        }
        pumps.swap(m_pumps);
    }
    for (auto& pump : pumps) {
        pump.join();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    for (int fd : m_sockets) {
        ::close(fd);
    }
    m_sockets.clear();
}

void ThrottledRelay::AcceptLoop()
{
    while (!m_stop.load()) {
        pollfd entries[3];
        for (int i = 0; i < 3; ++i) {
            entries[i] = pollfd{m_listeners[i], POLLIN, 0};
        }
        // The 50 ms limit lets the loop notice m_stop when no client connects.
        if (::poll(entries, 3, 50) <= 0) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            if ((entries[i].revents & POLLIN) == 0) {
                continue;
            }
            const int client = ::accept4(m_listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Forward(i, client);
            }
        }
    }
}

void ThrottledRelay::Forward(int port, int client)
{
    const int display = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(static_cast<uint16_t>(m_displayBasePort + port));
    // Listener 0, 1 or 2 leads to the display port with the same offset; if that can't be reached,
    // the client is closed at once.
    if (display < 0 || ::connect(display, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (display >= 0) {
            ::close(display);
        }
        ::close(client);
        return;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(display, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::lock_guard<std::mutex> lock(m_lock);
    // Both sockets stay listed until Stop, which closes them; the pumps only shut down their
    // sending side.
    m_sockets.push_back(client);
    m_sockets.push_back(display);
    m_pumps.emplace_back([this, client, display, port] { Pump(client, display, port == 1); });
    m_pumps.emplace_back([this, client, display] { Pump(display, client, false); });
}

void ThrottledRelay::Pump(int from, int to, bool throttled)
{
    std::vector<char> buffer(64 * 1024);
    const size_t slice = throttled ? m_bytesPerSecond / kSlicesPerSecond : buffer.size();
    Clock::time_point due = Clock::now();
    while (!m_stop.load()) {
        if (throttled) {
            // Paced: each slice may go only once the ones before had their time.
            std::this_thread::sleep_until(due);
            // While reading is off, data waits in the socket and the sender's backlog grows.
            // Resetting due keeps the pause from counting as time saved up for a burst.
            if (!m_reading.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                due = Clock::now();
                continue;
            }
        }
        const ssize_t got = ::recv(from, buffer.data(), slice, 0);
        if (got <= 0 || !SendAll(to, buffer.data(), static_cast<size_t>(got))) {
            break;
        }
        if (throttled) {
            m_throttledBytes += static_cast<uint64_t>(got);
            // Each slice moves due on by the time its bytes take: at 1000000 bytes a second, 20000
            // bytes add 20 ms. After an idle spell due restarts at most 20 ms in the past, which
            // bounds the catching up.
            due = std::max(due, Clock::now() - std::chrono::milliseconds(20)) +
                  std::chrono::microseconds(static_cast<int64_t>(got) * 1000000 / m_bytesPerSecond);
        }
    }
    // The other direction learns of the end.
    ::shutdown(to, SHUT_WR);
}

}  // namespace test
}  // namespace tavrelo
