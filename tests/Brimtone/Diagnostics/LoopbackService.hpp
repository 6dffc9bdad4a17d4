#pragma once
// The update service's feedback operation on 127.0.0.1, inside the test
// process: answers with a chosen status and keeps what it was sent.

#include <httplib.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimtone::test {

class LoopbackService {
public:
    // With `replyBytes`, the answer carries that many bytes of body.
    explicit LoopbackService(int status, std::size_t replyBytes = 0) {
        // The handler runs on the server's thread, which is why every access to the two vectors,
        // here and in the getters, takes mutex_.
        server_.Post(
            "/v1/feedback", [this, status, replyBytes](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard lock(mutex_);
                bodies_.push_back(request.body);
                contentTypes_.push_back(request.get_header_value("content-type"));
                // A 302 sends the client on to /v1/elsewhere, whose own handler below answers 201
                // with no body.
                if (status == 302) response.set_redirect("/v1/elsewhere");
                else response.status = status;
                // Asking for credentials as a real one would.
                if (status == 401) response.set_header("WWW-Authenticate", "Basic realm=\"feedback\"");
                if (status == 407) response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
                // With no reply size the response goes out with only the status and headers set
                // above.
                if (replyBytes == 0) return;
                // httplib calls the provider with the offset reached and the bytes still owed, and
                // each call writes at most one 64 KiB block. For example, with 100000 bytes the
                // first call writes 65536 and sets served_ to 65536, and the second writes the
                // remaining 34464 and sets it to 100000.
                response.set_content_provider(replyBytes, "application/json",
                                              [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                                  static const std::string block(64 * 1024, ' ');
                                                  const std::size_t size = std::min(length, block.size());
                                                  // Returning false on a failed write ends the stream,
                                                  // so served_ keeps the offset of the last block that
                                                  // went out.
                                                  if (!sink.write(block.data(), size)) return false;
                                                  served_ = offset + size;
                                                  return true;
                                              });
            });
        server_.Post("/v1/elsewhere",
                     [](const httplib::Request&, httplib::Response& response) { response.status = 201; });
        // Any free port is taken, so tests that each make a service never contend for a fixed one.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~LoopbackService() {
        // listen_after_bind blocks until stop(), so the join below would wait forever without it.
        server_.stop();
        thread_.join();
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(port_); }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    // How many bytes of the answer's body went out.
    std::size_t served() const { return served_; }
    std::vector<std::string> contentTypes() {
        std::lock_guard lock(mutex_);
        return contentTypes_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::vector<std::string> contentTypes_;
    std::atomic<std::size_t> served_ = 0;
};

}  // namespace brimtone::test
