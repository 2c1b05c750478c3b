#include "updater/fetch.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbalo::updater {
namespace {

// A plain-HTTP listener on loopback that never answers; it only tells whether anyone connected.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    bool connected() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HttpsFetch, OnlyHttpsIsSpoken) {
    Listener server;
    ASSERT_NE(server.port(), 0);
    auto fetcher = make_curl_fetcher({"Nimbalo/test", {}, {}});
    for (std::string scheme : {"http", "ftp", "file"}) {
        std::string url =
            scheme == "file"
                ? "file:///etc/hostname"
                : scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/latest.json";
        auto reply = fetcher->get({url, std::chrono::seconds(30), 1024});
        ASSERT_FALSE(reply.has_value()) << url;
        EXPECT_FALSE(reply.error().text.empty()) << url;
        EXPECT_FALSE(reply.error().timed_out) << url;
    }
    EXPECT_FALSE(server.connected());
}

}  // namespace
}  // namespace nimbalo::updater
