// The demo back end serves documents that the shell and the updater read as they are.
#include "demo/demo_server.h"
#include "layers/escpos/escpos_commands.h"
#include "layers/escpos/thermal_printer.h"
#include "layers/http/http_client.h"
#include "layers/trust/release_trust.h"
#include "pavlune/start/launch_manifest.h"
#include "update/update_list.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>

namespace
{

class DemoBackend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Five consecutive free ports: try a few random bases.
        for (int attempt = 0; attempt < 20 && !server; ++attempt) {
            // The base lies in 20000…59999.
            const int base = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(40000));
            // Serves the docs from the test sources and the components from the build's dist
            // folder, using the build's demo key.
            auto candidate =
                std::make_unique<DemoServer>(DemoServer::Options{QStringLiteral(TEST_SOURCE_DIR "/demo/docs"),
                                                                 QStringLiteral(TEST_DIST_DIR),
                                                                 QStringLiteral("127.0.0.1"),
                                                                 base,
                                                                 QStringLiteral(QUORVEL_DEMO_SECRET_KEY),
                                                                 {}});
            // A candidate that fails to start is dropped, and another base is tried, up to 20
            // attempts in all.
            if (candidate->start())
                server = std::move(candidate);
        }
        // A failed assertion here ends the test before its body runs.
        ASSERT_TRUE(server) << "the demo back end found no five free ports on 127.0.0.1";
    }

    QByteArray get(int offset, const QString &path, int *status = nullptr)
    {
        QByteArray body;
        const http::Result result =
            http::get(QUrl(QStringLiteral("http://") + server->host(offset) + path), http::Settings{}, &body);
        // The status is written only when the caller asks for it; the body is returned in every
        // case.
        if (status)
            *status = result.httpStatus;
        return body;
    }

    std::unique_ptr<DemoServer> server;
};

TEST_F(DemoBackend, TheLaunchManifestNamesTheDemoWebApplication)
{
    bool applied = false;
    const LaunchManifest manifest = readLaunchManifest(
        QString::fromUtf8(get(0, QStringLiteral("/api/index.php?s=Update&a=index_json"))), &applied);
    ASSERT_TRUE(applied);
    EXPECT_EQ(manifest.version, CLIENT_VERSION);
    // The manifest's web address must point at the offset-4 listener, which serves the page
    // checked next.
    EXPECT_EQ(manifest.weburl, QStringLiteral("http://") + server->host(4) + QStringLiteral("/index.html"));
    const QByteArray page = get(4, QStringLiteral("/index.html"));
    EXPECT_TRUE(page.contains("test.myfunc(")) << "the demo page prints through the bridge";
    int status = 0;
    get(0, QStringLiteral("/api/index.php?s=Other&a=index_json"), &status);
    EXPECT_EQ(status, 404);
}

TEST_F(DemoBackend, TheUpdateListIsReadableAndItsFilesAreServedWithTheirSizes)
{
    const QString body = QString::fromUtf8(get(1, QStringLiteral("/api/index.php?s=Update&a=index_json")));
    ASSERT_TRUE(update_list::hasStatusMarker(body));
    const auto entries = update_list::parseEntries(body);
    ASSERT_TRUE(entries.has_value());
    ASSERT_FALSE(entries->isEmpty());
    for (const update_list::Entry &entry : *entries) {
        int status = 0;
        const QByteArray file = get(2, QStringLiteral("/static/") + entry.filename, &status);
        EXPECT_EQ(status, 200) << entry.filename.toStdString();
        // The size is compared as decimal text and the hash as lowercase hex, the forms the list
        // carries.
        EXPECT_EQ(QString::number(file.size()), entry.size) << entry.filename.toStdString();
        EXPECT_EQ(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex(), entry.sha256.toLatin1())
            << entry.filename.toStdString();
    }
}

TEST_F(DemoBackend, DocumentsAndComponentsCarryTheBuildsSignatures)
{
    const QList<minisign::PublicKey> keys = release_trust::builtInKeys();
    for (const int offset : {0, 1}) {
        // Both document listeners must serve a signature that verifies the body, fetched at the
        // same path with .minisig added.
        const QByteArray body = get(offset, QStringLiteral("/api/index.php?s=Update&a=index_json"));
        const QByteArray signature =
            get(offset, QStringLiteral("/api/index.php.minisig?s=Update&a=index_json"));
        const auto check =
            release_trust::checkDocument(body, signature, keys, QDateTime::currentSecsSinceEpoch(), 0);
        EXPECT_TRUE(check.good()) << "server " << offset << ": "
                                  << release_trust::documentVerdictText(check.verdict).toStdString();
    }
    for (const auto &[path, name] :
         {std::pair{"/static/zedurazori/7za.dll", "7za.dll"}, std::pair{"/Public/cef79.7z", "cef79.7z"}}) {
        // Each component is checked by its prehash and its file name against the detached
        // signature served beside it.
        const QByteArray file = get(3, QString::fromLatin1(path));
        const QByteArray signature = get(3, QString::fromLatin1(path) + QStringLiteral(".minisig"));
        QString why;
        EXPECT_TRUE(release_trust::checkFile(minisign::prehash(file), signature, QString::fromLatin1(name),
                                             keys, &why))
            << path << ": " << why.toStdString();
    }
}

TEST_F(DemoBackend, ServesTheComponentsAndNothingOutsideItsFolders)
{
    QFile archive(QStringLiteral(TEST_DIST_DIR "/cef79.7z"));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly)) << "the build's cef79.7z is missing";
    // The served archive must equal the build's file byte for byte.
    EXPECT_EQ(get(3, QStringLiteral("/Public/cef79.7z")), archive.readAll());
    int status = 0;
    get(3, QStringLiteral("/static/zedurazori/7za.dll"), &status);
    EXPECT_EQ(status, 200);
    get(2, QStringLiteral("/static/%2e%2e/manifest.json"), &status);
    EXPECT_NE(status, 200);
    get(4, QStringLiteral("/%2e%2e/manifest.json"), &status);
    EXPECT_NE(status, 200);
}

TEST_F(DemoBackend, TheSimulatedPrinterIsControlledFromTheWebApplicationsServer)
{
    // The port is the part after the colon of the offset-4 host.
    httplib::Client web("127.0.0.1", server->host(4).section(QLatin1Char(':'), 1).toInt());
    const auto state = [&] {
        const auto response = web.Get("/printer-sim/state");
        // A failed request gives an empty object, so the comparisons fail instead of reading a
        // missing response.
        return response && response->status == 200
                   ? QJsonDocument::fromJson(QByteArray::fromStdString(response->body)).object()
                   : QJsonObject();
    };
    const QJsonObject ready{{QStringLiteral("paperOut"), false},  {QStringLiteral("paperNearEnd"), false},
                            {QStringLiteral("coverOpen"), false}, {QStringLiteral("offline"), false},
                            {QStringLiteral("printed"), 0},       {QStringLiteral("drawerPulses"), 0}};
    EXPECT_EQ(state(), ready);

    escpos::Endpoint printer;
    printer.host = QStringLiteral("127.0.0.1");
    printer.port = quint16(server->host(5).section(QLatin1Char(':'), 1).toInt());
    const auto post = [&](const char *body) {
        const auto response = web.Post("/printer-sim/state", body, "application/json");
        return response ? response->status : 0;
    };
    // A partial object changes only the fields it names, as the faulted state shows.
    ASSERT_EQ(post(R"({"coverOpen":true,"paperNearEnd":true})"), 200);
    QJsonObject faulted = ready;
    faulted[QStringLiteral("coverOpen")] = true;
    faulted[QStringLiteral("paperNearEnd")] = true;
    EXPECT_EQ(state(), faulted);
    // The flags set over HTTP must also appear in the status read over the offset-5 printer
    // endpoint.
    const escpos::StatusReading reading = escpos::readStatus(printer);
    EXPECT_TRUE(reading.reachable) << reading.detail.toStdString();
    EXPECT_TRUE(reading.status.coverOpen);
    EXPECT_TRUE(reading.status.paperNearEnd);
    for (const char *wrong : {"[true]", R"({"offline":"yes"})", "not json"})
        EXPECT_EQ(post(wrong), 400) << wrong;
    EXPECT_EQ(state(), faulted) << "a refused change changes nothing";

    // Closes the cover before printing; paper-near-end stays set, and the job must still print.
    ASSERT_EQ(post(R"({"coverOpen":false})"), 200);
    QImage receipt(64, 16, QImage::Format_RGB32);
    receipt.fill(Qt::white);
    receipt.setPixel(3, 5, qRgb(0, 0, 0));
    const escpos::JobResult printed =
        escpos::printJob(printer, escpos::initialize() + escpos::rasterImage(receipt) +
                                      escpos::cut(escpos::CutMode::Full) + escpos::drawerPulse(0, 100, 200));
    EXPECT_EQ(printed.outcome, escpos::JobOutcome::Printed) << printed.detail.toStdString();
    EXPECT_EQ(state().value(QStringLiteral("printed")).toInt(), 1);
    EXPECT_EQ(state().value(QStringLiteral("drawerPulses")).toInt(), 1);
    const auto png = web.Get("/printer-sim/receipts/1.png");
    ASSERT_TRUE(png && png->status == 200);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    // The stored PNG, converted back to RGB32, must equal the 64×16 image with its single black
    // pixel.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(png->body)).convertToFormat(QImage::Format_RGB32),
              receipt);
    // Receipts are numbered from 1, so after one print both 0 and 2 must be missing.
    for (const char *missing : {"/printer-sim/receipts/2.png", "/printer-sim/receipts/0.png"}) {
        const auto response = web.Get(missing);
        EXPECT_TRUE(response && response->status == 404) << missing;
    }
}

} // namespace
