/*
 * Runs an httplib server on a thread of its own, bound to a loopback address, and sends every
 * request through one pre-routing handler that records it and picks a route by exact path. Each
 * serve method registers a GET route through Impl::addRoute together with a function that rebuilds
 * the route's body, and that function feeds both bodyOf and the ".minisig" signatures made on
 * demand. Routes, recorded requests, signing settings and the stop flag share one mutex, because
 * handlers run on the server's worker threads while the test thread adds routes and reads
 * requests. The constructor waits until the server runs so that the destructor's stop() takes
 * effect, and the destructor first wakes any stalled or trickling handler.
 */
#include "support/test_http_server.h"

#include "support/release_signing.h"
#include "tools/release/release_rules.h"

#include <QFile>
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{

// The most bytes a chunked or file-backed provider hands to the sink in one call, so a large body
// goes out in several writes: a 600 KiB body goes out as 256, 256 and 88 KiB.
constexpr size_t fileChunkSize = 256 * 1024;

std::string toStd(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

// Holds the server and its listening thread, plus the state that handlers and test code share
// under the mutex.
struct TestHttpServer::Impl {
    using Route = std::function<void(const httplib::Request &, httplib::Response &)>;

    httplib::Server server;
    std::thread thread;
    QString address;
    // Set once, before the listening thread starts; -1 or 0 after a failed bind, which the
    // constructor turns into an exception.
    int port = 0;

    // Mutable so that the const readers (bodyOf, requestCount, requests) can lock it; it guards
    // routes, the signed maps, signing, requests and stopped.
    mutable std::mutex mutex;
    // Signalled by the destructor so that sleepUnlessStopped returns early instead of keeping a
    // handler busy for a whole stall or pause.
    std::condition_variable stopping;
    // Set under the mutex before the notify, so a waiter that checks the predicate cannot miss it.
    bool stopped = false;
    // Keyed by the exact path, without the query.
    std::map<std::string, Route> routes;
    // What each route's signature signs: its body, read when the signature is asked for, or
    // for a redirect the address whose signature stands for it.
    std::map<std::string, std::function<QByteArray()>> signedBodies;
    // Maps a redirect's path to its target location, so that the redirect's signature can redirect
    // to the target's signature.
    std::map<std::string, std::string> signedRedirects;
    // Maps a path to the file name given by signAs; it is used instead of the path's last segment.
    std::map<std::string, QString> signedNames;
    // Changed by setSigning; while it is off, signatureRoute makes nothing, so ".minisig" paths
    // without a route of their own get 404.
    bool signing = true;
    // Every request that reaches dispatch, in arrival order, 404s and non-GET requests included.
    QList<Request> requests;

    // Replaces any earlier route at the path. Erasing the redirect entry means a path that once
    // redirected and now serves a body is signed by that body; serveRedirect adds its entry again
    // after this call. An empty body function (status and redirect routes) makes bodyOf return
    // nullopt and gives no signature.
    void addRoute(const QString &path, Route route, std::function<QByteArray()> body = {})
    {
        std::lock_guard lock(mutex);
        routes[path.toStdString()] = std::move(route);
        signedRedirects.erase(path.toStdString());
        signedBodies[path.toStdString()] = std::move(body);
    }

    // The signature route for a path + ".minisig" that no route answers, when signing is on.
    Route signatureRoute(const std::string &path)
    {
        // Called from dispatch with the mutex held, since it reads signing and the signed maps.
        // Only a path strictly longer than the suffix and ending in it qualifies.
        const std::string suffix = release_rules::signatureSuffix.toStdString();
        if (!signing || path.size() <= suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix))
            return {};
        // For example "/app.zip.minisig" gives "/app.zip".
        const std::string signedPath = path.substr(0, path.size() - suffix.size());
        if (const auto redirect = signedRedirects.find(signedPath); redirect != signedRedirects.end()) {
            std::string location = redirect->second;
            const auto query = location.find('?');
            // The suffix goes in before any query so the target's signature keeps that query: a
            // redirect to "/v2/app.zip?x=1" answers "/app.zip.minisig" with
            // "/v2/app.zip.minisig?x=1".
            location.insert(query == std::string::npos ? location.size() : query, suffix);
            // The signature's redirect is always a 302, whatever status the redirect route itself
            // uses.
            return [location](const httplib::Request &, httplib::Response &response) {
                response.set_redirect(location, 302);
            };
        }
        const auto body = signedBodies.find(signedPath);
        // No body reader (status routes, unknown paths) means no signature, so the request ends as
        // a 404.
        if (body == signedBodies.end() || !body->second)
            return {};
        const auto named = signedNames.find(signedPath);
        // Without signAs the name is the text after the last '/', giving "app.zip" for
        // "/files/app.zip"; a path without '/' makes npos + 1 wrap to 0, and the whole path is
        // used.
        const QString name = named != signedNames.end()
                                 ? named->second
                                 : QString::fromStdString(signedPath.substr(signedPath.rfind('/') + 1));
        // The body is read again for each signature request, when the route runs outside the lock,
        // so a generated body is signed as the generator produces it at that moment.
        return [read = body->second, name](const httplib::Request &, httplib::Response &response) {
            response.set_content(release_signing::demoSigner().sign(read(), name).toStdString(),
                                 "text/plain");
        };
    }

    // Waits up to the given time; returns false when the server is shutting down meanwhile.
    bool sleepUnlessStopped(std::chrono::milliseconds time)
    {
        // Returns at once with false when stopped is already set; after the full time without a
        // stop the predicate is false, and the result is true.
        std::unique_lock lock(mutex);
        return !stopping.wait_for(lock, time, [this] { return stopped; });
    }

    // Installed as the pre-routing handler, so every method and path comes here and httplib's own
    // routing is never consulted; it always answers Handled.
    httplib::Server::HandlerResponse dispatch(const httplib::Request &httpRequest,
                                              httplib::Response &response)
    {
        Request request;
        request.method = QString::fromStdString(httpRequest.method);
        request.path = QString::fromStdString(httpRequest.path);
        request.remotePort = httpRequest.remote_port;
        // Taken from the raw target, so the query stays as the client sent it; it stays empty when
        // there is no '?'.
        const auto mark = httpRequest.target.find('?');
        if (mark != std::string::npos)
            request.query = QString::fromStdString(httpRequest.target.substr(mark + 1));
        for (const auto &[name, value] : httpRequest.headers) {
            // Names are lower-cased for case-free lookups, and QMap::insert keeps only the last
            // value of a repeated header.
            const QString key = QString::fromStdString(name).toLower();
            // httplib adds these itself; they did not come over the wire.
            if (key == QLatin1String("remote_addr") || key == QLatin1String("remote_port") ||
                key == QLatin1String("local_addr") || key == QLatin1String("local_port"))
                continue;
            request.headers.insert(key, QString::fromStdString(value));
        }

        Route route;
        {
            std::lock_guard lock(mutex);
            // The request is recorded before the lookup, so requestCount also counts 404s and
            // signature fetches.
            requests.append(request);
            // Only GET is served, so a non-GET request gets a 404 even on a routed path. A route
            // of the path's own takes precedence over a made signature, which lets a test serve
            // its own ".minisig".
            const auto found = routes.find(httpRequest.path);
            if (httpRequest.method == "GET" && found != routes.end())
                route = found->second;
            else if (httpRequest.method == "GET")
                route = signatureRoute(httpRequest.path);
        }
        // The route was copied out of the lock, so generators, file reads and signing run without
        // blocking the test thread's serve calls and reads.
        if (!route) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        route(httpRequest, response);
        return httplib::Server::HandlerResponse::Handled;
    }
};

// Port 0 asks for any free port.
TestHttpServer::TestHttpServer(const QString &loopbackAddress) : TestHttpServer(loopbackAddress, 0) {}

TestHttpServer::TestHttpServer(const QString &loopbackAddress, int port) : m_impl(std::make_unique<Impl>())
{
    Impl &impl = *m_impl;
    // Only a text prefix is checked, so a name such as "localhost" throws too.
    if (!loopbackAddress.startsWith(QLatin1String("127.")))
        throw std::runtime_error("TestHttpServer: tests serve on loopback addresses only");
    impl.address = loopbackAddress;
    // Short keep-alive so that stopping does not wait on idle connections of finished clients.
    impl.server.set_keep_alive_timeout(1);
    // Capturing impl by reference relies on Impl staying at one address behind m_impl for the
    // server's whole life.
    impl.server.set_pre_routing_handler(
        [&impl](const httplib::Request &request, httplib::Response &response) {
            return impl.dispatch(request, response);
        });
    // bind_to_any_port returns the chosen port or -1, and an explicit port is mapped to itself or
    // -1, so the single check below covers both.
    if (port == 0)
        impl.port = impl.server.bind_to_any_port(loopbackAddress.toStdString());
    else
        impl.port = impl.server.bind_to_port(loopbackAddress.toStdString(), port) ? port : -1;
    if (impl.port <= 0)
        throw std::runtime_error("TestHttpServer: cannot bind a port on " + loopbackAddress.toStdString());
    // listen_after_bind blocks until stop(); the destructor joins this thread.
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // stop() does nothing before the server runs: make sure it does before anyone may stop it.
    while (!impl.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sets the flag and wakes waiters first, so that stalled and trickling providers give up instead
// of sleeping on; only then does stop() end listen_after_bind, and join waits for the thread.
TestHttpServer::~TestHttpServer()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopped = true;
    }
    m_impl->stopping.notify_all();
    m_impl->server.stop();
    m_impl->thread.join();
}

int TestHttpServer::port() const
{
    return m_impl->port;
}

QString TestHttpServer::host() const
{
    return QStringLiteral("%1:%2").arg(m_impl->address).arg(m_impl->port);
}

QString TestHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://") + host() + path;
}

// Body and content type are converted once. The reader returns the original bytes, so a route
// served with an error status still has a body to sign.
void TestHttpServer::serveBody(const QString &path, const QByteArray &body, int status,
                               const QByteArray &contentType)
{
    m_impl->addRoute(
        path,
        [body = toStd(body), status, type = toStd(contentType)](const httplib::Request &,
                                                                httplib::Response &response) {
            response.status = status;
            response.set_content(body, type.c_str());
        },
        [body] { return body; });
}

// The generator runs once for each request, and again for each signature and bodyOf call; these
// may see different bytes.
void TestHttpServer::serveGenerated(const QString &path, std::function<QByteArray()> body,
                                    const QByteArray &contentType)
{
    m_impl->addRoute(
        path,
        [body, type = toStd(contentType)](const httplib::Request &, httplib::Response &response) {
            response.set_content(toStd(body()), type.c_str());
        },
        body);
}

// No body reader is given, so bodyOf returns nullopt and no signature is made.
void TestHttpServer::serveStatus(const QString &path, int status)
{
    m_impl->addRoute(path, [status](const httplib::Request &, httplib::Response &response) {
        response.status = status;
        response.set_content("status " + std::to_string(status), "text/plain");
    });
}

void TestHttpServer::serveRedirect(const QString &path, const QString &location, int status,
                                   const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    std::vector<std::pair<std::string, std::string>> extra;
    for (const auto &[name, value] : headers)
        extra.emplace_back(toStd(name), toStd(value));
    // The extra headers are set before set_redirect adds the Location header.
    m_impl->addRoute(path, [location = location.toStdString(), status, extra](const httplib::Request &,
                                                                              httplib::Response &response) {
        for (const auto &[name, value] : extra)
            response.set_header(name.c_str(), value);
        response.set_redirect(location, status);
    });
    // This runs after addRoute, which erased the entry, and records the target unchanged, relative
    // or absolute.
    std::lock_guard lock(m_impl->mutex);
    m_impl->signedRedirects[path.toStdString()] = location.toStdString();
}

void TestHttpServer::serveWithoutLength(const QString &path, const QByteArray &body)
{
    m_impl->addRoute(
        path,
        [body = toStd(body)](const httplib::Request &, httplib::Response &response) {
            // Offsets grow with the bytes written; a 600 KiB body goes out in pieces at 0, 256 and
            // 512 KiB, and the call at 600 KiB ends the stream with done(). An empty body ends it
            // at the first call.
            response.set_chunked_content_provider(
                "application/octet-stream", [body](size_t offset, httplib::DataSink &sink) {
                    if (offset < body.size()) {
                        const size_t size = std::min(fileChunkSize, body.size() - offset);
                        return sink.write(body.data() + offset, size);
                    }
                    sink.done();
                    return true;
                });
        },
        [body] { return body; });
}

// With a 1000-byte body and sendBeforeStall 100, the first call writes bytes 0 to 99; the call at
// offset 100 waits out the stall and then writes the remaining 900 in one go. A negative value
// counts as 0, so the stall then comes before any byte.
void TestHttpServer::serveStall(const QString &path, const QByteArray &body, qint64 sendBeforeStall,
                                std::chrono::milliseconds stall)
{
    Impl *impl = m_impl.get();
    m_impl->addRoute(
        path,
        [impl, body = toStd(body), before = static_cast<size_t>(std::max<qint64>(0, sendBeforeStall)),
         stall](const httplib::Request &, httplib::Response &response) {
            response.set_content_provider(
                body.size(), "application/octet-stream",
                [impl, body, before, stall](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset < before)
                        return sink.write(body.data() + offset, std::min(before, body.size()) - offset);
                    // Returning false during shutdown abandons the connection rather than
                    // finishing the body.
                    if (offset == before && !impl->sleepUnlessStopped(stall))
                        return false;
                    if (offset >= body.size())
                        return true;
                    return sink.write(body.data() + offset, body.size() - offset);
                });
        },
        [body] { return body; });
}

// partSize is at least 1 so that every call advances. Each part, the first included, waits for the
// pause first: 10 bytes in parts of 4 go out as 4, 4 and 2 after three pauses.
void TestHttpServer::serveTrickle(const QString &path, const QByteArray &body, qint64 partSize,
                                  std::chrono::milliseconds pause)
{
    Impl *impl = m_impl.get();
    m_impl->addRoute(
        path,
        [impl, body = toStd(body), part = static_cast<size_t>(std::max<qint64>(1, partSize)),
         pause](const httplib::Request &, httplib::Response &response) {
            response.set_content_provider(
                body.size(), "application/octet-stream",
                [impl, body, part, pause](size_t offset, size_t, httplib::DataSink &sink) {
                    if (!impl->sleepUnlessStopped(pause))
                        return false;
                    return sink.write(body.data() + offset, std::min(part, body.size() - offset));
                });
        },
        [body] { return body; });
}

// The full length is announced: with 1000 bytes and dropAfter 300, the first call writes 300 and
// the next returns false, so the client gets 300 of 1000. With 0, only the headers go out.
void TestHttpServer::serveDropMidBody(const QString &path, const QByteArray &body, qint64 dropAfter)
{
    m_impl->addRoute(
        path,
        [body = toStd(body), drop = static_cast<size_t>(std::max<qint64>(0, dropAfter))](
            const httplib::Request &, httplib::Response &response) {
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [body, drop](size_t offset, size_t, httplib::DataSink &sink) {
                                              if (offset < drop)
                                                  return sink.write(body.data() + offset,
                                                                    std::min(drop, body.size()) - offset);
                                              // Returning false closes the connection short of the length.
                                              return false;
                                          });
        },
        [body] { return body; });
}

// The file is opened for each request and shared by the provider's copies, so it stays open across
// calls and closes with the last copy; its length is taken at open.
void TestHttpServer::serveFile(const QString &path, const QString &filePath)
{
    m_impl->addRoute(
        path,
        [filePath](const httplib::Request &, httplib::Response &response) {
            auto file = std::make_shared<QFile>(filePath);
            if (!file->open(QIODevice::ReadOnly)) {
                response.status = 404;
                response.set_content("not found", "text/plain");
                return;
            }
            response.set_content_provider(
                static_cast<size_t>(file->size()), "application/octet-stream",
                [file](size_t offset, size_t length, httplib::DataSink &sink) {
                    // Each call seeks to the requested offset, so a failed seek or an empty read
                    // (a file that shrank since open) returns false and cuts the body short.
                    if (!file->seek(static_cast<qint64>(offset)))
                        return false;
                    const QByteArray chunk = file->read(static_cast<qint64>(std::min(length, fileChunkSize)));
                    if (chunk.isEmpty())
                        return false;
                    return sink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
                });
        },
        [filePath] {
            // A missing file gives empty bytes here, and a signature is then made over nothing.
            QFile file(filePath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        });
}

// Looks only at the body readers, not the routes. The reader is copied under the lock and run
// after it, so a generator or file read does not hold the mutex.
std::optional<QByteArray> TestHttpServer::bodyOf(const QString &path) const
{
    std::function<QByteArray()> read;
    {
        std::lock_guard lock(m_impl->mutex);
        const auto found = m_impl->signedBodies.find(path.toStdString());
        if (found == m_impl->signedBodies.end() || !found->second)
            return std::nullopt;
        read = found->second;
    }
    return read();
}

// The name may be set before the route exists, and it survives route replacement, since addRoute
// leaves signedNames alone.
void TestHttpServer::signAs(const QString &path, const QString &fileName)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->signedNames[path.toStdString()] = fileName;
}

void TestHttpServer::setSigning(bool on)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->signing = on;
}

// An exact match on the path, with the query ignored; every method counts, including requests that
// got a 404.
int TestHttpServer::requestCount(const QString &path) const
{
    std::lock_guard lock(m_impl->mutex);
    return static_cast<int>(std::count_if(m_impl->requests.cbegin(), m_impl->requests.cend(),
                                          [&path](const Request &request) { return request.path == path; }));
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}
