#include "layers/browser/origin_policy.h"

#include <gtest/gtest.h>

using origin_policy::Verdict;

namespace
{

const QStringList trusted = {QStringLiteral("http://127.0.0.1:18084"),
                             QStringLiteral("https://pay.example.test")};

struct OriginCase {
    const char *address;
    const char *origin;
};

class Origin : public ::testing::TestWithParam<OriginCase>
{
};

TEST_P(Origin, KeepsSchemeHostAndPortOnly)
{
    EXPECT_EQ(origin_policy::originOf(QUrl(QString::fromUtf8(GetParam().address))),
              QString::fromUtf8(GetParam().origin));
}

// Paths, queries, fragments and credentials never matter; a default port is left out as pages
// write it; an address off the web has no origin at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Origin,
    ::testing::Values(OriginCase{"http://127.0.0.1:18084/index.php?s=Home#top", "http://127.0.0.1:18084"},
                      OriginCase{"https://user:secret@shop.example.test/a/b", "https://shop.example.test"},
                      OriginCase{"HTTP://Shop.Example.Test/", "http://shop.example.test"},
                      OriginCase{"http://shop.example.test:80/", "http://shop.example.test"},
                      OriginCase{"https://shop.example.test:443/", "https://shop.example.test"},
                      OriginCase{"https://shop.example.test:80/", "https://shop.example.test:80"},
                      OriginCase{"http://[::1]:8080/x", "http://[::1]:8080"},
                      OriginCase{"blob:http://127.0.0.1:18084/5c1d", "http://127.0.0.1:18084"},
                      OriginCase{"about:blank", ""}, OriginCase{"file:///etc/passwd", ""},
                      OriginCase{"file://host/share/x", ""}, OriginCase{"data:text/html,x", ""},
                      OriginCase{"qrc:/index.html", ""}, OriginCase{"chrome://version", ""},
                      OriginCase{"", ""}, OriginCase{"not an address", ""}));

TEST(TrustedOrigins, AreTheWebApplicationsOwnAndTheListedOnesEachOnce)
{
    EXPECT_EQ(origin_policy::trustedOrigins(QStringLiteral("http://127.0.0.1:18084/pos/index.html"),
                                            {QStringLiteral(" https://pay.example.test/checkout "),
                                             QStringLiteral("http://127.0.0.1:18084"),
                                             QStringLiteral("HTTPS://PAY.example.test:443"),
                                             QStringLiteral("http://[::1]:9000")}),
              QStringList({QStringLiteral("http://127.0.0.1:18084"),
                           QStringLiteral("https://pay.example.test"), QStringLiteral("http://[::1]:9000")}));
    // Entries that name no web origin are left out, and so is a weburl that names none.
    EXPECT_EQ(origin_policy::trustedOrigins(
                  QString(), {QStringLiteral("pay.example.test"), QStringLiteral("file:///srv/www"),
                              QStringLiteral("ws://127.0.0.1:18084"), QStringLiteral("about:blank"),
                              QString(), QStringLiteral("http://")}),
              QStringList());
}

struct NavigationCase {
    const char *address;
    bool topLevel;
    Verdict verdict;
};

class Navigation : public ::testing::TestWithParam<NavigationCase>
{
};

TEST_P(Navigation, GoesWhereThePolicySays)
{
    const NavigationCase &c = GetParam();
    EXPECT_EQ(origin_policy::navigationVerdict(QUrl(QString::fromUtf8(c.address)), c.topLevel, trusted),
              c.verdict)
        << c.address << (c.topLevel ? " (top level)" : " (frame)");
}

INSTANTIATE_TEST_SUITE_P(Cases, Navigation,
                         ::testing::Values(
                             // The trusted origins load wherever they are asked for.
                             NavigationCase{"http://127.0.0.1:18084/pos.html", true, Verdict::Load},
                             NavigationCase{"http://127.0.0.1:18084/pos.html", false, Verdict::Load},
                             NavigationCase{"https://pay.example.test/", true, Verdict::Load},
                             NavigationCase{"https://pay.example.test:443/x", false, Verdict::Load},
                             NavigationCase{"blob:http://127.0.0.1:18084/5c1d", true, Verdict::Load},
                             // What a trusted page makes itself.
                             NavigationCase{"about:blank", true, Verdict::Load},
                             NavigationCase{"about:srcdoc", false, Verdict::Load},
                             NavigationCase{"data:text/html,<p>x", false, Verdict::Load},
                             NavigationCase{"data:text/html,<p>x", true, Verdict::Refuse},
                             // Another origin: in the user's own browser, never inside the shell.
                             NavigationCase{"http://127.0.0.2:18085/", true, Verdict::OpenInSystemBrowser},
                             NavigationCase{"http://127.0.0.1:18085/", true, Verdict::OpenInSystemBrowser},
                             NavigationCase{"https://127.0.0.1:18084/", true, Verdict::OpenInSystemBrowser},
                             NavigationCase{"http://pay.example.test/", true, Verdict::OpenInSystemBrowser},
                             NavigationCase{"http://127.0.0.2:18085/", false, Verdict::Refuse},
                             NavigationCase{"blob:http://127.0.0.2:18085/5c1d", false, Verdict::Refuse},
                             // Local files and the browser's own schemes: nowhere.
                             NavigationCase{"file:///etc/passwd", true, Verdict::Refuse},
                             NavigationCase{"file:///etc/passwd", false, Verdict::Refuse},
                             NavigationCase{"file://host/share/x", true, Verdict::Refuse},
                             NavigationCase{"filesystem:http://127.0.0.1:18084/temporary/x", false,
                                            Verdict::Refuse},
                             NavigationCase{"view-source:http://127.0.0.1:18084/", true, Verdict::Refuse},
                             NavigationCase{"qrc:/index.html", false, Verdict::Refuse},
                             NavigationCase{"chrome://settings", true, Verdict::Refuse},
                             NavigationCase{"about:config", true, Verdict::Refuse},
                             NavigationCase{"javascript:alert(1)", true, Verdict::Refuse},
                             NavigationCase{"mailto:shop@example.test", true, Verdict::Refuse},
                             NavigationCase{"", true, Verdict::Refuse}));

TEST(Requests, GoToTheWebOnly)
{
    for (const char *address :
         {"http://127.0.0.2:18085/stock", "https://cdn.example.test/a.js", "ws://127.0.0.1:18084/live",
          "wss://cdn.example.test/live", "data:image/png;base64,AA", "blob:http://127.0.0.1:18084/5c1d"})
        EXPECT_TRUE(origin_policy::allowsRequest(QUrl(QString::fromUtf8(address)))) << address;
    for (const char *address : {"file:///etc/passwd", "file:///home/till/.config/Quorvel/pavlune.ini",
                                "filesystem:http://127.0.0.1:18084/temporary/x", "qrc:/index.html",
                                "chrome://version", "ftp://files.example.test/x", ""})
        EXPECT_FALSE(origin_policy::allowsRequest(QUrl(QString::fromUtf8(address)))) << address;
}

struct CallCase {
    const char *what;
    bool mainBrowser;
    const char *page;
    const char *caller;
    qint64 argumentChars;
    bool admitted;
};

class NativeCall : public ::testing::TestWithParam<CallCase>
{
};

TEST_P(NativeCall, IsTakenOnlyFromTheWebApplication)
{
    const CallCase &c = GetParam();
    EXPECT_EQ(origin_policy::admitsNativeCall(c.mainBrowser, QUrl(QString::fromUtf8(c.page)),
                                              QUrl(QString::fromUtf8(c.caller)), c.argumentChars, 1000,
                                              trusted),
              c.admitted)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeCall,
    ::testing::Values(CallCase{"the web application", true, "http://127.0.0.1:18084/pos.html",
                               "http://127.0.0.1:18084", 20, true},
                      CallCase{"a listed origin", true, "https://pay.example.test/done",
                               "https://pay.example.test", 20, true},
                      CallCase{"as large as the limit", true, "http://127.0.0.1:18084/",
                               "http://127.0.0.1:18084", 1000, true},
                      CallCase{"larger than the limit", true, "http://127.0.0.1:18084/",
                               "http://127.0.0.1:18084", 1001, false},
                      CallCase{"a window the page opened", false, "http://127.0.0.1:18084/",
                               "http://127.0.0.1:18084", 20, false},
                      CallCase{"a foreign frame's script", true, "http://127.0.0.1:18084/",
                               "http://127.0.0.2:18085", 20, false},
                      CallCase{"a foreign page", true, "http://127.0.0.2:18085/", "http://127.0.0.2:18085",
                               20, false},
                      CallCase{"a local file", true, "file:///tmp/x.html", "file:///", 20, false},
                      CallCase{"a page not loaded yet", true, "about:blank", "", 20, false}));

TEST(NativeCall, HasNoSizeLimitWhenNoneIsSet)
{
    EXPECT_TRUE(origin_policy::admitsNativeCall(true, QUrl(QStringLiteral("http://127.0.0.1:18084/")),
                                                QUrl(QStringLiteral("http://127.0.0.1:18084")),
                                                qint64(1) << 40, 0, trusted));
}

} // namespace
