/*
 * Runs a cpp-httplib server on a thread of its own and records each request under a mutex, so the
 * test thread can take a copy at any time. The constructor installs the recording hook, start()
 * binds a free loopback port and returns once the listener runs, and the destructor stops and
 * joins that thread. serveEndless makes a response a chunked body that stops at a byte cap.
 */
#include "Brimtone/Support/LoopbackServer.hpp"

#include <chrono>
#include <stdexcept>

namespace brimtone::test {

LoopbackServer::LoopbackServer() {
    // Logged before routing, so answers cut off on purpose are logged too.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {request.method, request.path, request.body, {request.headers.begin(), request.headers.end()}});
        // Unhandled lets routing go on to the handlers the test registered, so this hook only
        // records and never answers.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LoopbackServer::~LoopbackServer() {
    // stop() makes listen_after_bind return on the server thread, so the join ends; if start()
    // never ran, thread_ is not joinable and nothing is joined.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
    // The port is only known here, so url() and base() give a usable address only after start().
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the loopback server");
    // start() waits for is_running(), so a request sent right after it returns finds a listener.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QString LoopbackServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QUrl LoopbackServer::url(const QString& path) const { return QUrl(base() + path); }

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it while server threads keep appending.
    return requests_;
}

void serveEndless(httplib::Response& response, int status, std::shared_ptr<std::atomic<std::size_t>> sent) {
    response.status = status;
    if (status == 401) response.set_header("WWW-Authenticate", "Basic realm=\"updates\"");
    if (status == 407) response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
    response.set_chunked_content_provider("application/octet-stream", [sent](std::size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'x');
        // Ends when the cap is reached or a write fails because the client went away; with 64 KiB
        // chunks, a 64 MiB cap and a count starting at zero, at most 1024 chunks go out.
        if (*sent >= endlessBytes || !sink.write(chunk.data(), chunk.size())) {
            sink.done();
            return false;
        }
        *sent += chunk.size();
        return true;
    });
}

}  // namespace brimtone::test
