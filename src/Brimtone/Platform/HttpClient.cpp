#include "Brimtone/Platform/HttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace brimtone::Http {

namespace {

using SteadyClock = std::chrono::steady_clock;

// As many hops as Qt Network allowed before.
constexpr int maximumRedirects = 50;
// How often a waiting transfer looks at its clock; a stop wakes it at once.
constexpr int pollMilliseconds = 50;
// The header lines of one request, all its answers together (interim ones,
// the head and the trailers after a chunked body), end it past this many
// bytes. The library keeps every line it reads, and its own cap leaves the
// trailers out: this one is what bounds the memory.
constexpr size_t headerBudgetBytes = 256 * 1024;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The redirects that are followed, and only with somewhere to go; any other
// 3xx (300, 304, a 302 without a Location) is an answer like a 4xx.
bool isFollowedStatus(int status) {
    constexpr int followed[] = {301, 302, 303, 305, 307, 308};
    return std::find(std::begin(followed), std::end(followed), status) != std::end(followed);
}

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The transfers of the process: how many run, and the stops that end them
// all. Never destroyed: a worker may still leave a transfer while the
// process ends.
struct Transfers {
    std::mutex lock;
    std::condition_variable noneRuns;
    std::vector<std::pair<const StopEveryTransfer*, std::stop_token>> stops;
    int running = 0;
};

Transfers& transfers() {
    static auto* all = new Transfers;
    return *all;
}

// Passes a stop on to another.
struct Forward {
    std::stop_source* to;
    void operator()() const { to->request_stop(); }
};

// What the callbacks of one request (one hop of a redirect chain) share.
struct Hop {
    Hop(const HeadHandler& headHandler, const BodyHandler& bodyHandler, Redirects rule, QUrl address)
        : onHead(headHandler), onBody(bodyHandler), redirects(rule), url(std::move(address)) {}
    const HeadHandler& onHead;
    const BodyHandler& onBody;
    Redirects redirects;
    QUrl url;
    Head head;
    bool headSeen = false;
    bool inTrailers = false;  // the head ended: what follows are trailers
    size_t headerBytes = 0;
    bool headerTooLarge = false;
    std::optional<QUrl> redirect;
    QString refused;  // a redirect not taken
    bool stopped = false;
    SteadyClock::time_point lastMove = SteadyClock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
};

// Ends the head: a redirect to follow stops this hop before its body, any
// other answer goes to the head handler.
bool headEnded(Hop& hop) {
    const QByteArray location = hop.head.header("Location");
    if (hop.redirects == Redirects::noLessSafe && isFollowedStatus(hop.head.status) && !location.isEmpty()) {
        const QUrl next = hop.url.resolved(QUrl::fromEncoded(location));
        const bool downgrade = hop.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                               next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (!next.isValid() || !isWebScheme(next) || downgrade) {
            hop.refused = QStringLiteral("Insecure redirect");
        } else {
            hop.redirect = next;
        }
        return false;
    }
    hop.headSeen = true;
    if (hop.onHead(hop.head)) return true;
    hop.stopped = true;
    return false;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    hop.headerBytes += length;
    if (hop.headerBytes > headerBudgetBytes) {
        hop.headerTooLarge = true;
        return 0;  // another count than the one given stops the transfer
    }
    // Trailers after the body: counted above, never kept or read.
    if (hop.inTrailers) {
        hop.lastMove = SteadyClock::now();
        return length;
    }
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    const bool statusLine = line.startsWith("HTTP/");
    if (statusLine) {
        // A new answer (after an interim 1xx): its own status and headers.
        hop.head = Head{};
        const QList<QByteArray> parts = line.split(' ');
        hop.head.status = parts.size() > 1 ? parts[1].toInt() : 0;
    }
    // An interim answer ("100 Continue" and its kind) is no progress: a
    // server that sends nothing else is silent.
    const bool interim = hop.head.status / 100 == 1;
    if (!interim) hop.lastMove = SteadyClock::now();
    if (statusLine) return length;
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) hop.head.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        return length;
    }
    if (interim) return length;  // the answer follows
    hop.inTrailers = true;
    return headEnded(hop) ? length : 0;
}

size_t onBodyPiece(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    hop.lastMove = SteadyClock::now();
    if (!hop.headSeen || !hop.onBody(QByteArrayView(data, qsizetype(length)))) {
        hop.stopped = true;
        return 0;
    }
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& hop = *static_cast<Hop*>(user);
    if (downloaded != hop.downloaded || uploaded != hop.uploaded) {
        hop.downloaded = downloaded;
        hop.uploaded = uploaded;
        hop.lastMove = SteadyClock::now();
    }
    return 0;
}

// The TLS handshakes and certificates the library refuses, with the words
// shown for each where the library's own speak of something else (its
// refused certificate is "SSL peer certificate or SSH remote key").
struct TlsFailure {
    CURLcode code;
    const char* words;
};
constexpr TlsFailure tlsFailures[] = {
    {CURLE_SSL_CONNECT_ERROR, nullptr},
    {CURLE_PEER_FAILED_VERIFICATION, "The server's certificate is not trusted"},
    {CURLE_SSL_CERTPROBLEM, nullptr},
    {CURLE_SSL_CIPHER, nullptr},
    {CURLE_SSL_CACERT_BADFILE, nullptr},
    {CURLE_SSL_ISSUER_ERROR, "The server's certificate is not trusted"},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, nullptr},
    {CURLE_SSL_INVALIDCERTSTATUS, nullptr},
};

const TlsFailure* tlsFailure(CURLcode code) {
    const auto found = std::find_if(std::begin(tlsFailures), std::end(tlsFailures),
                                    [code](const TlsFailure& failure) { return failure.code == code; });
    return found == std::end(tlsFailures) ? nullptr : found;
}

bool isTlsFailure(CURLcode code) { return tlsFailure(code) != nullptr; }

// The words Qt Network had for these failures, which the views show.
QString failureText(CURLcode code, const QUrl& url) {
    const QString words = QString::fromUtf8(curl_easy_strerror(code));
    if (const TlsFailure* tls = tlsFailure(code))
        return QStringLiteral("SSL handshake failed: ") + (tls->words ? QString::fromUtf8(tls->words) : words);
    switch (code) {
    case CURLE_COULDNT_CONNECT: return QStringLiteral("Connection refused");
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("Host %1 not found").arg(url.host());
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return QStringLiteral("Connection closed");
    default: return words;
    }
}

// A handshake or certificate the library refused meets the same refusal
// when asked again; a connection cut in the middle of the handshake (the
// system saw it reset, or TLS saw it end: OpenSSL's SSL_ERROR_SYSCALL) may
// not.
bool isLastingTlsRefusal(CURLcode code, long systemError, const char* detail) {
    if (code == CURLE_SSL_CONNECT_ERROR) return systemError == 0 && !std::strstr(detail, "SSL_ERROR_SYSCALL");
    return isTlsFailure(code);
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request to `hop.url`; the outcome of the transfer when it was not
// stopped on purpose.
Result performHop(const Request& request, Hop& hop, std::stop_token stop) {
    char detail[CURL_ERROR_SIZE] = "";  // the library's words for a failure; outlives the handle
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return {Ending::failed, 0, QStringLiteral("Out of memory")};
    CURL* e = easy.get();
    const QByteArray address = hop.url.toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, address.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A stopped transfer never waits for a name lookup still under way.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, by the rule asked for
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // As the program asked before: straight to the server (no proxy from the
    // environment) and with Qt Network's agent name.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);

    std::unique_ptr<curl_slist, ListDeleter> headers;
    bool ownEncoding = false;
    auto addHeader = [&](const QByteArray& line) {
        if (curl_slist* grown = curl_slist_append(headers.get(), line.constData())) {
            headers.release();
            headers.reset(grown);
        }
    };
    for (const auto& [name, value] : request.headers) {
        ownEncoding = ownEncoding || name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
        addHeader(name + ": " + value);
    }
    if (request.method == "POST") {
        addHeader("Expect:");  // the body goes at once, not after an interim answer
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.constData());
    } else if (request.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    // Compressed answers are unpacked piece by piece, as they arrive.
    if (!ownEncoding) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBodyPiece);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    curl_multi_add_handle(multi.get(), e);
    Ending ending = Ending::finished;
    CURLcode code = CURLE_OK;
    bool multiFailed = false;
    {
        CURLM* m = multi.get();
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        for (;;) {
            int running = 0;
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                code = CURLE_OUT_OF_MEMORY;
                multiFailed = true;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(m, &left)) {
                    if (message->msg == CURLMSG_DONE) code = message->data.result;
                }
                break;
            }
            if (stop.stop_requested()) {
                ending = Ending::cancelled;
                break;
            }
            if (SteadyClock::now() - hop.lastMove > request.transferTimeout) {
                ending = Ending::timedOut;
                break;
            }
            curl_multi_poll(m, nullptr, 0, pollMilliseconds, nullptr);
        }
    }
    curl_multi_remove_handle(multi.get(), e);

    // The library holds one header line of at most CURL_MAX_HTTP_HEADER bytes
    // and gives up on a longer one as out of memory, before our budget ever
    // sees the line: after the request went out and before the head ended,
    // that is a header too large, as the budget says it.
    long requestBytes = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestBytes);
    if (code == CURLE_OUT_OF_MEMORY && !multiFailed && requestBytes > 0 && !hop.inTrailers) hop.headerTooLarge = true;
    long systemError = 0;
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &systemError);

    const int status = hop.headSeen ? hop.head.status : 0;
    if (hop.headerTooLarge) return {Ending::failed, status, QStringLiteral("Too large response headers"), true};
    if (ending == Ending::cancelled) return {ending, status, QStringLiteral("Operation canceled")};
    if (ending == Ending::timedOut)
        return {ending, status, QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT))};
    if (hop.stopped) return {Ending::stopped, status, {}};
    if (!hop.refused.isEmpty()) return {Ending::failed, 0, hop.refused, true};
    if (code != CURLE_OK && !hop.redirect)
        return {Ending::failed, status, failureText(code, hop.url), isLastingTlsRefusal(code, systemError, detail)};
    return {Ending::finished, status, {}};
}

}  // namespace

QByteArray Head::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

StopEveryTransfer::StopEveryTransfer() {
    Transfers& all = transfers();
    std::lock_guard lock(all.lock);
    all.stops.emplace_back(this, source_.get_token());
}

StopEveryTransfer::~StopEveryTransfer() {
    Transfers& all = transfers();
    std::lock_guard lock(all.lock);
    std::erase_if(all.stops, [this](const auto& entry) { return entry.first == this; });
}

void StopEveryTransfer::stop() { source_.request_stop(); }

bool StopEveryTransfer::waitUntilNoneRuns(std::chrono::milliseconds limit) const {
    Transfers& all = transfers();
    std::unique_lock lock(all.lock);
    return all.noneRuns.wait_for(lock, limit, [&all] { return all.running == 0; });
}

Result perform(const Request& request, const HeadHandler& onHead, const BodyHandler& onBody, std::stop_token stop) {
    if (stop.stop_requested()) return {Ending::cancelled, 0, {}};
    if (!isWebScheme(request.url)) return {Ending::failed, 0, QStringLiteral("Unsupported protocol")};
    Transfers& all = transfers();
    std::vector<std::stop_token> quitting;
    {
        std::lock_guard lock(all.lock);
        for (const auto& [owner, token] : all.stops) {
            if (token.stop_requested()) return {Ending::cancelled, 0, {}};
            quitting.push_back(token);
        }
        ++all.running;
    }
    struct Leaving {
        Transfers& all;
        ~Leaving() {
            std::lock_guard lock(all.lock);
            if (--all.running == 0) all.noneRuns.notify_all();
        }
    } leaving{all};
    // The caller's stop and quitting's, as one.
    std::stop_source either;
    std::stop_callback callerStops(stop, Forward{&either});
    std::vector<std::unique_ptr<std::stop_callback<Forward>>> quitStops;
    for (const std::stop_token& token : quitting)
        quitStops.push_back(std::make_unique<std::stop_callback<Forward>>(token, Forward{&either}));

    initialiseOnce();
    QUrl url = request.url;
    for (int hops = 0;; ++hops) {
        Hop hop(onHead, onBody, request.redirects, url);
        const Result result = performHop(request, hop, either.get_token());
        if (!hop.redirect || result.ending != Ending::finished) return result;
        if (hops == maximumRedirects) return {Ending::failed, 0, QStringLiteral("Too many redirects"), true};
        url = *hop.redirect;
    }
}

Reply fetch(const Request& request, qint64 limitBytes, std::stop_token stop) {
    Reply reply;
    QByteArray body;
    bool tooLarge = false;
    reply.result = perform(
        request, [](const Head& head) { return head.status / 100 == 2; },
        [&](QByteArrayView piece) {
            if (body.size() + piece.size() > limitBytes) {
                tooLarge = true;
                return false;
            }
            body.append(piece);
            return true;
        },
        stop);
    if (tooLarge) {
        reply.body.reset();
    } else {
        reply.body = std::move(body);
    }
    return reply;
}

Client::Client(QObject* parent) : QObject(parent) {}

Client::~Client() {
    for (auto& [id, pending] : pending_) pending.worker.request_stop();
    pending_.clear();  // waits for each worker
}

void Client::fetch(Request request, qint64 limitBytes, QObject* context, std::function<void(Reply)> done) {
    const quint64 id = nextId_++;
    Pending& pending = pending_[id];
    pending.context = context;
    pending.done = std::move(done);
    if (context) {
        pending.contextGone = connect(context, &QObject::destroyed, this, [this, id] {
            if (auto found = pending_.find(id); found != pending_.end()) found->second.worker.request_stop();
        });
    }
    pending.worker = std::jthread([this, id, request = std::move(request), limitBytes](std::stop_token stop) {
        Reply reply = Http::fetch(request, limitBytes, stop);
        // Posted to the client, which outlives its workers.
        QMetaObject::invokeMethod(
            this, [this, id, reply = std::move(reply)]() mutable { finish(id, std::move(reply)); },
            Qt::QueuedConnection);
    });
}

void Client::finish(quint64 id, Reply reply) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    Pending pending = std::move(found->second);
    pending_.erase(found);
    disconnect(pending.contextGone);
    pending.worker.join();  // it ends right after posting this
    if (pending.context && pending.done) pending.done(std::move(reply));
}

}  // namespace brimtone::Http
