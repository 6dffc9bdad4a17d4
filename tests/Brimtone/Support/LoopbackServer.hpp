#pragma once
// An HTTP server inside the test process, bound to 127.0.0.1 on a free port.
// Tests register their handlers on server() before start(); every request is
// logged with its method, path and headers.

#include <httplib.h>

#include <QString>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimtone::test {

class LoopbackServer {
public:
    struct Request {
        std::string method, path, body;
        std::multimap<std::string, std::string, httplib::detail::ci> headers;
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    LoopbackServer();
    ~LoopbackServer();

    httplib::Server& server() { return server_; }
    void start();
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path) const;
    QString base() const;
    std::vector<Request> requests() const;

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

// The bytes an endless answer sends at most, so that a client that never
// stops reading still ends the test.
inline constexpr std::size_t endlessBytes = std::size_t(64) << 20;

// Makes `response` an answer of `status` whose body goes on for as long as
// the client reads it (up to endlessBytes); a 401 or 407 asks for
// credentials as a real one would. `sent` counts the bytes that went out:
// the answer shares it, as the server's threads may outlive a test's locals.
void serveEndless(httplib::Response& response, int status, std::shared_ptr<std::atomic<std::size_t>> sent);

}  // namespace brimtone::test
