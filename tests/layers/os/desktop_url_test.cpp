#include "layers/os/desktop_url.h"

#include <QDir>
#include <gtest/gtest.h>

namespace
{

TEST(DesktopUrlTest, AddressesStayPathsBecomeFileAddresses)
{
    EXPECT_EQ(os::desktopUrl("http://127.0.0.1:8080/help?a=1"), QUrl("http://127.0.0.1:8080/help?a=1"));
    EXPECT_EQ(os::desktopUrl("file:///opt/pavlune/"), QUrl("file:///opt/pavlune/"));
    EXPECT_EQ(os::desktopUrl("/opt/pavlune dir/").toLocalFile(), "/opt/pavlune dir/");
    EXPECT_EQ(os::desktopUrl("/opt/a#b?c"), QUrl::fromLocalFile("/opt/a#b?c"));
    EXPECT_EQ(os::desktopUrl("docs"), QUrl::fromLocalFile(QDir::current().absoluteFilePath("docs")));
    EXPECT_TRUE(os::desktopUrl("C:\\Program Files\\x").isLocalFile());
    EXPECT_FALSE(os::desktopUrl("").isValid());
}

} // namespace
