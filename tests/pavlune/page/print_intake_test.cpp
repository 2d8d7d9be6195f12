// Where the page's print calls reach the shell: only the page message, from the main browser on a
// trusted page, puts a job in the queue.
#include "layers/browser/chromium.h"
#include "layers/browser/origin_policy.h"
#include "pavlune/page/print_intake.h"
#include "pavlune/printing/print_queue.h"
#include "pavlune/printing/receipt_printer_settings.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace
{

TEST(PrintIntake, TakesOnlyThePageMessageFromTheMainBrowserOnATrustedPage)
{
    // The page's own browser has id 1, and id 2 stands for a window the page opened.
    const int mainBrowser = 1;
    const QString trusted = QStringLiteral("http://127.0.0.1:8080/pos/index.html");
    struct Case {
        const char *name;
        QString message;
        int browser;
        QString url;
        bool taken;
    } const cases[] = {
        {"the page's call", QStringLiteral("paddvakodojs_message"), mainBrowser, trusted, true},
        {"letter case differs", QStringLiteral("Paddvakodojs_message"), mainBrowser, trusted, false},
        {"trailing blank", QStringLiteral("paddvakodojs_message "), mainBrowser, trusted, false},
        {"a window the page opened", QStringLiteral("paddvakodojs_message"), 2, trusted, false},
        {"a foreign page", QStringLiteral("paddvakodojs_message"), mainBrowser,
         QStringLiteral("http://127.0.0.2:8080/"), false},
        {"no page yet", QStringLiteral("paddvakodojs_message"), mainBrowser, QStringLiteral("about:blank"),
         false},
    };
    receipt::ReceiptPrinterSettings settings;
    QWidget owner;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrintIntake intake(settings, &owner);
        // Only the origin of the trusted address is trusted, so about:blank and another host are
        // refused.
        intake.setTrustedOrigins(origin_policy::trustedOrigins(trusted, {}));
        // A message in the page's form: the message name, then JSON for one job with a title.
        const TCefProcessMessage message{c.message, {QStringLiteral(R"([[{"title":"a"}]])"), QString()}};
        // The name must match exactly, so a different letter case or a trailing blank is refused.
        // The browser id and page origin must also match.
        EXPECT_EQ(intake.take(c.browser, mainBrowser, c.url, message), c.taken);
        // Each case uses a fresh intake, so its queue holds exactly one job when the message was
        // taken and none otherwise.
        EXPECT_EQ(intake.queue()->waiting(), c.taken ? 1 : 0);
    }
}

} // namespace
