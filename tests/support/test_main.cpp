#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Tests drive real widgets, so every test program owns a QApplication (under Xvfb in CI).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest -N, test discovery) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // The sequences of signed documents that this test program's programs accept are its own:
    // they start from none, whatever ran before, and leave nothing behind.
    QTemporaryDir state;
    qputenv("QUORVEL_STATE_DIR", state.path().toUtf8());
    // The programs a test starts log there too, never into the user's own log folder.
    if (qEnvironmentVariableIsEmpty("QUORVEL_LOG_DIR"))
        qputenv("QUORVEL_LOG_DIR", (state.path() + QStringLiteral("/logs")).toUtf8());
    // The servers are the tests' own: a till's deployment file on this machine names none of them.
    qputenv("QUORVEL_SERVERS_FILE", (state.path() + QStringLiteral("/no-servers.conf")).toUtf8());
    // The programs take the system's proxy: the tests' servers on 127.0.0.1 are reached directly
    // unless a test names a proxy of its own.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
