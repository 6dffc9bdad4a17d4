#pragma once
// A stream of RTP packets on the loopback address, for the tests of what a
// file that names a network session makes the decoder do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace brimtone::testing {

// A sound that keeps arriving at a free UDP port on the loopback address, as
// RTP packets of G.711 silence, until the sender is destroyed: a reader that
// listens where a session description points would never reach its end.
class RtpSender {
public:
    RtpSender() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port a bound socket is given is free; it is let go for the reader to take.
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        ::close(probe);
        thread_ = std::thread([this, address] {
            std::array<unsigned char, 12 + 160> packet{};
            packet[0] = 0x80;  // version 2, payload type 0 (G.711 mu-law)
            std::fill(packet.begin() + 12, packet.end(), 0xFF);
            for (std::uint32_t sequence = 0; !stopped_; ++sequence) {
                packet[2] = static_cast<unsigned char>(sequence >> 8);
                packet[3] = static_cast<unsigned char>(sequence);
                const std::uint32_t time = sequence * 160;
                for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<unsigned char>(time >> (24 - 8 * i));
                ::sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                         sizeof address);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the packets' own pace
            }
        });
    }
    ~RtpSender() {
        stopped_ = true;
        thread_.join();
        ::close(socket_);
    }
    RtpSender(const RtpSender&) = delete;
    RtpSender& operator=(const RtpSender&) = delete;

    int port() const { return port_; }
    // The session description of the stream: what a file that names it holds.
    std::string description() const {
        return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tone\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
               std::to_string(port_) + " RTP/AVP 0\r\n";
    }

private:
    int socket_;
    int port_ = 0;
    std::atomic<bool> stopped_ = false;
    std::thread thread_;
};

}  // namespace brimtone::testing
