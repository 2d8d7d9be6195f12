#pragma once

#include <QString>
#include <memory>

// The demo back end: plays the maker's five servers on one address, each on its own port, and a
// shop's network receipt printer beside them.
//   base + 0  launch-manifest server   /api/index.php?s=Update&a=index_json  <- docs/manifest.json
//   base + 1  update server            /api/index.php?s=Update&a=index_json  <- docs/update-list.json
//   base + 2  update file server       /static/...                            <- docs/static/
//   base + 3  component server         /static/zedurazori/7za.dll, /Public/cef79.7z <- program folder
//   base + 4  web application          /...                                   <- docs/web/
//   base + 5  a thermal receipt printer (ESC/POS, simulated), controlled from the web application's
//             server: GET/POST /printer-sim/state, GET /printer-sim/receipts/<n>.png
// Every document and component has its signature beside it (the same path + ".minisig"), made
// when it is served with the signing key; the update list's files are vouched for by the list.
// JSON documents may name the servers by ${MANIFEST_HOST}, ${UPDATE_HOST}, ${FILE_HOST},
// ${COMPONENT_HOST} and ${WEB_HOST}; they are replaced by "address:port" when served.
class DemoServer
{
public:
    struct Options {
        QString docsDir;
        QString distDir;
        QString address = QStringLiteral("127.0.0.1");
        int basePort = 18080;
        QString signingKeyPath;          // an unencrypted minisign secret key
        QString printerOutputDir;        // where the printer's receipts go as PNG; empty: memory only
        int printerRowsPerSecond = 1600; // 200 mm/s at 203 dpi, a usual thermal printer
    };

    explicit DemoServer(Options options);
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    // Reads the signing key, binds all five ports and the printer's and serves on threads of its
    // own. False, with the reason in errorText(), when the key cannot be read or a port cannot be
    // bound.
    bool start();
    void stop();
    QString errorText() const;

    QString host(int offset) const; // "address:port" of the server at base + offset (5: the printer)

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
