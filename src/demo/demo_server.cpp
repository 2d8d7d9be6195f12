/*
 * Runs five HTTP servers on consecutive ports from basePort (manifest, update, files, components,
 * web) and an ESC/POS printer simulator on the port after them, all held in Impl. The constructor
 * only registers routes; start loads the signing key, binds every port, starts the printer and
 * then runs each server's accept loop on a thread of its own, and stop undoes this in reverse.
 * JSON documents from docsDir get their ${..._HOST} placeholders replaced with the servers' own
 * addresses. Each document and component also has a .minisig route that signs exactly what its
 * plain route serves, and component signatures are cached under a mutex because handlers run on
 * several server threads at once.
 */
#include "demo/demo_server.h"

#include "demo/escpos_simulator.h"
#include "demo/release_signer.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace
{

// The index here is the server's index in servers and its port offset from basePort; serverCount
// must equal this array's length.
constexpr const char *serverNames[] = {"manifest", "update", "files", "components", "web"};
constexpr int serverCount = 5;
// The printer simulator takes the first port after the five servers.
constexpr int printerOffset = 5;

// Reads the whole file into memory; nullopt when it cannot be opened, so callers answer 404.
std::optional<std::string> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Chosen by the file's suffix, case-insensitively: "INDEX.HTM" gives text/html, and an unknown
// suffix gives application/octet-stream.
std::string contentTypeFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "text/javascript; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("json"))
        return "application/json; charset=utf-8";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

// A request path mapped into a root folder; nullopt when it would leave the folder.
std::optional<QString> pathUnder(const QString &root, const std::string &requestPath)
{
    // cleanPath folds ".." segments it can resolve, so "a/../b.js" becomes "b.js"; any ".." still
    // left, as in "../x", is refused.
    const QString relative = QDir::cleanPath(QString::fromStdString(requestPath));
    if (relative.contains(QLatin1String("..")))
        return std::nullopt;
    QString path = QDir::cleanPath(root + QLatin1Char('/') + relative);
    // A folder is answered with its index.html; whether that file exists is left to serveFile,
    // which answers 404.
    if (QFileInfo(path).isDir())
        path += QStringLiteral("/index.html");
    return path;
}

} // namespace

struct DemoServer::Impl {
    Options options;
    std::array<httplib::Server, serverCount> servers;
    std::array<int, serverCount> ports{};
    std::vector<std::thread> threads;
    QString error;
    std::mutex logMutex;
    std::optional<ReleaseSigner> signer;
    std::mutex signatureMutex;
    std::map<QString, std::pair<QDateTime, QByteArray>> fileSignatures; // path -> (modified, signature)
    std::unique_ptr<EscposSimulator> printer;

    // Called from every server thread; the mutex keeps each line whole. The query is rebuilt from
    // the parsed parameters, not taken from the raw target.
    void log(int server, const httplib::Request &request, const httplib::Response &response)
    {
        std::lock_guard lock(logMutex);
        std::printf("%s %s %s%s%s %d\n", serverNames[server], request.method.c_str(), request.path.c_str(),
                    request.params.empty() ? "" : "?", queryOf(request).c_str(), response.status);
        std::fflush(stdout);
    }

    // Joins the parameters as key=value with '&' in the order request.params holds them; an empty
    // map gives an empty string.
    static std::string queryOf(const httplib::Request &request)
    {
        std::string query;
        for (const auto &[key, value] : request.params)
            query += (query.empty() ? "" : "&") + key + "=" + value;
        return query;
    }

    std::string substituteHosts(std::string text) const
    {
        const std::array<std::pair<const char *, int>, 5> names = {{{"${MANIFEST_HOST}", 0},
                                                                    {"${UPDATE_HOST}", 1},
                                                                    {"${FILE_HOST}", 2},
                                                                    {"${COMPONENT_HOST}", 3},
                                                                    {"${WEB_HOST}", 4}}};
        for (const auto &[name, offset] : names) {
            const std::string value =
                (options.address + QLatin1Char(':') + QString::number(options.basePort + offset))
                    .toStdString();
            // The search resumes where the value was written; a value (address:port) holds no
            // "${", so it is never matched again.
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
                text.replace(at, std::strlen(name), value);
        }
        return text;
    }

    void serveFile(const QString &path, httplib::Response &response)
    {
        const auto body = readFile(path);
        if (!body) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.set_content(*body, contentTypeFor(path));
    }

    void serveDocument(const QString &name, const httplib::Request &request, httplib::Response &response)
    {
        // Only the query s=Update&a=index_json is answered; any other gets 404 with an empty body.
        if (request.get_param_value("s") != "Update" || request.get_param_value("a") != "index_json") {
            response.status = 404;
            return;
        }
        const auto body = readFile(options.docsDir + QLatin1Char('/') + name);
        if (!body) {
            response.status = 404;
            return;
        }
        response.set_content(substituteHosts(*body), "application/json; charset=utf-8");
    }

    // A component's signature is made once for each version of the file: hashing the runtime
    // archive takes a moment.
    void serveFileSignature(const QString &path, const QString &fileName, httplib::Response &response)
    {
        const QFileInfo info(path);
        QByteArray signature;
        {
            std::lock_guard lock(signatureMutex);
            const auto found = fileSignatures.find(path);
            // A cached signature counts only while the file's modification time is unchanged, so a
            // replaced file is signed again.
            if (found != fileSignatures.end() && found->second.first == info.lastModified())
                signature = found->second.second;
        }
        // Signing runs outside the lock, so other requests are not held while the file is hashed;
        // the result is stored afterwards.
        if (signature.isEmpty() && info.isFile()) {
            signature = signer->signFileOnDisk(path, fileName);
            std::lock_guard lock(signatureMutex);
            fileSignatures[path] = {info.lastModified(), signature};
        }
        // Empty when the file is missing or could not be signed: the client gets 404.
        if (signature.isEmpty()) {
            response.status = 404;
            return;
        }
        response.set_content(signature.toStdString(), "text/plain; charset=utf-8");
    }

    void serveDocumentSignature(const QString &name, const httplib::Request &request,
                                httplib::Response &response)
    {
        // Builds the same body that /api/index.php serves, hosts substituted, so the signature
        // covers exactly those bytes.
        serveDocument(name, request, response);
        // A status of -1 means serveDocument set none, that is, it filled the body; 404 from it is
        // passed on unsigned.
        if (response.status != 200 && response.status != -1)
            return;
        response.set_content(
            signer->sign(QByteArray::fromStdString(response.body), QStringLiteral("index.php")).toStdString(),
            "text/plain; charset=utf-8");
    }

    void serveDocumentAndSignature(httplib::Server &server, const QString &name)
    {
        server.Get("/api/index.php.minisig",
                   [this, name](const httplib::Request &request, httplib::Response &response) {
                       serveDocumentSignature(name, request, response);
                   });
        server.Get("/api/index.php",
                   [this, name](const httplib::Request &request, httplib::Response &response) {
                       serveDocument(name, request, response);
                   });
    }

    // Registered on the components server; both routes read the file from distDir at each request,
    // so a rebuilt file is served without a restart.
    void serveComponent(const QString &path, const QString &fileName)
    {
        servers[3].Get(path.toStdString() + ".minisig", [this, fileName](const httplib::Request &,
                                                                         httplib::Response &response) {
            serveFileSignature(options.distDir + QLatin1Char('/') + fileName, fileName, response);
        });
        servers[3].Get(path.toStdString(),
                       [this, fileName](const httplib::Request &, httplib::Response &response) {
                           serveFile(options.distDir + QLatin1Char('/') + fileName, response);
                       });
    }

    // Compact JSON of the simulator's current state, used by both the GET and the POST of
    // /printer-sim/state.
    std::string printerState() const
    {
        const EscposSimulator::State state = printer->state();
        const QJsonObject json{{QStringLiteral("paperOut"), state.paperOut},
                               {QStringLiteral("paperNearEnd"), state.paperNearEnd},
                               {QStringLiteral("coverOpen"), state.coverOpen},
                               {QStringLiteral("offline"), state.offline},
                               {QStringLiteral("printed"), state.printed},
                               {QStringLiteral("drawerPulses"), state.drawerPulses}};
        return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
    }

    // Sets the faults the body names (JSON booleans); the others stay as they are.
    void setPrinterState(const httplib::Request &request, httplib::Response &response)
    {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
        const std::pair<QLatin1String, void (EscposSimulator::*)(bool)> faults[] = {
            {QLatin1String("paperOut"), &EscposSimulator::setPaperOut},
            {QLatin1String("paperNearEnd"), &EscposSimulator::setPaperNearEnd},
            {QLatin1String("coverOpen"), &EscposSimulator::setCoverOpen},
            {QLatin1String("offline"), &EscposSimulator::setOffline}};
        const QJsonObject body = document.object();
        // Every named fault is checked before any is set, so {"paperOut":true,"offline":"yes"}
        // answers 400 and leaves paperOut as it was.
        bool valid = document.isObject();
        for (const auto &[name, set] : faults)
            valid = valid && (!body.contains(name) || body.value(name).isBool());
        if (!valid) {
            response.status = 400;
            response.set_content("a JSON object of booleans: paperOut, paperNearEnd, coverOpen, offline",
                                 "text/plain");
            return;
        }
        for (const auto &[name, set] : faults)
            if (body.contains(name))
                (printer.get()->*set)(body.value(name).toBool());
        response.set_content(printerState(), "application/json");
    }

    void servePrintedReceipt(const httplib::Request &request, httplib::Response &response)
    {
        const QList<QImage> printed = printer->printed();
        // Receipts are numbered from 1: receipts/2.png is the second printed image. A number that
        // fails to parse becomes 0 and gets 404.
        const int number = QString::fromStdString(request.matches[1]).toInt();
        if (number < 1 || number > printed.size()) {
            response.status = 404;
            return;
        }
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        printed[number - 1].save(&png, "PNG");
        response.set_content(png.data().toStdString(), "image/png");
    }

    // On the web server, registered before its catch-all route so these paths reach the simulator,
    // since the first matching route answers.
    void routePrinter(httplib::Server &server)
    {
        server.Get("/printer-sim/state", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(printerState(), "application/json");
        });
        server.Post("/printer-sim/state",
                    [this](const httplib::Request &request, httplib::Response &response) {
                        setPrinterState(request, response);
                    });
        server.Get(R"(/printer-sim/receipts/(\d+)\.png)",
                   [this](const httplib::Request &request, httplib::Response &response) {
                       servePrintedReceipt(request, response);
                   });
    }

    void route()
    {
        serveDocumentAndSignature(servers[0], QStringLiteral("manifest.json"));
        serveDocumentAndSignature(servers[1], QStringLiteral("update-list.json"));
        // Files of the file server come from docsDir/static; a path that would leave it gets 403.
        servers[2].Get(
            R"(/static/(.+))", [this](const httplib::Request &request, httplib::Response &response) {
                const auto path = pathUnder(options.docsDir + QStringLiteral("/static"), request.matches[1]);
                if (!path) {
                    response.status = 403;
                    return;
                }
                serveFile(*path, response);
            });
        serveComponent(QStringLiteral("/static/zedurazori/7za.dll"), QStringLiteral("7za.dll"));
        serveComponent(QStringLiteral("/Public/cef79.7z"), QStringLiteral("cef79.7z"));
        serveComponent(QStringLiteral("/static/update.exe"), QStringLiteral("update.exe"));
        routePrinter(servers[4]);
        // Catch-all for the web folder: "/" maps to the folder itself and so to its index.html.
        servers[4].Get(R"(/(.*))", [this](const httplib::Request &request, httplib::Response &response) {
            const auto path = pathUnder(options.docsDir + QStringLiteral("/web"), request.matches[1]);
            if (!path) {
                response.status = 403;
                return;
            }
            serveFile(*path, response);
        });
        // Each logger is tagged with its server's index, which names it in the log line.
        for (int i = 0; i < serverCount; ++i)
            servers[i].set_logger(
                [this, i](const httplib::Request &request, const httplib::Response &response) {
                    log(i, request, response);
                });
    }
};

DemoServer::DemoServer(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    // The printer is created here but not started; it opens its port in start.
    m_impl->printer = std::make_unique<EscposSimulator>(
        EscposSimulator::Options{quint16(m_impl->options.basePort + printerOffset),
                                 m_impl->options.printerOutputDir, m_impl->options.printerRowsPerSecond});
    m_impl->route();
}

DemoServer::~DemoServer()
{
    stop();
}

bool DemoServer::start()
{
    // The key is loaded before any port is bound; on failure fromKeyFile's message is left in
    // error.
    m_impl->signer = ReleaseSigner::fromKeyFile(m_impl->options.signingKeyPath, &m_impl->error);
    if (!m_impl->signer)
        return false;
    const std::string address = m_impl->options.address.toStdString();
    for (int i = 0; i < serverCount; ++i) {
        const int port = m_impl->options.basePort + i;
        // A taken port stops what is already bound and names the port and server in error.
        if (!m_impl->servers[i].bind_to_port(address, port)) {
            m_impl->error = QStringLiteral("port %1 on %2 is already in use (the %3 server)")
                                .arg(port)
                                .arg(m_impl->options.address, QString::fromLatin1(serverNames[i]));
            stop();
            return false;
        }
        m_impl->ports[i] = port;
    }
    if (!m_impl->printer->start()) {
        m_impl->error = QStringLiteral("the printer: %1").arg(m_impl->printer->errorText());
        stop();
        return false;
    }
    // Ports are already bound, so listen_after_bind only runs the accept loop; start returns
    // before the loops are running, which stop waits for.
    for (int i = 0; i < serverCount; ++i)
        m_impl->threads.emplace_back([this, i] { m_impl->servers[i].listen_after_bind(); });
    return true;
}

// Called by the destructor and by a failing start; with no threads started it only stops the
// servers and the printer.
void DemoServer::stop()
{
    // A server whose thread has not reached its accept loop yet would miss stop(): wait for it.
    if (!m_impl->threads.empty()) {
        for (auto &server : m_impl->servers) {
            while (!server.is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (auto &server : m_impl->servers)
        server.stop();
    for (auto &thread : m_impl->threads)
        thread.join();
    m_impl->threads.clear();
    m_impl->printer->stop();
}

QString DemoServer::errorText() const
{
    return m_impl->error;
}

// The offset follows serverNames: host(2) with basePort 8000 gives the file server, address:8002.
QString DemoServer::host(int offset) const
{
    return m_impl->options.address + QLatin1Char(':') + QString::number(m_impl->options.basePort + offset);
}
