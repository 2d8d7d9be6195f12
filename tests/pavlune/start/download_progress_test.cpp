// The texts of the shell's download progress.
#include "pavlune/start/download_progress.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace
{

TEST(DownloadProgress, TextsCarryThePercentWithTwoDecimals)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(download_progress::beginText(), QStringLiteral("组件加载中(00.00%),请耐心等待"));
    EXPECT_EQ(download_progress::workText(1234, 5000), QStringLiteral("组件加载中(24.68%),请耐心等待"));
    EXPECT_EQ(download_progress::workText(5000, 5000), QStringLiteral("组件加载中(100.00%),请耐心等待"));
    EXPECT_EQ(download_progress::endText(), QStringLiteral("组件加载中完成"));
    // Without an announced size nothing is divided: the amount received shows instead.
    EXPECT_EQ(download_progress::workText(2048 * 1024, 0),
              QStringLiteral("组件加载中(2048.00KB),请耐心等待"));
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(download_progress::workText(1234, 5000), QStringLiteral("组件加载中(24,68%),请耐心等待"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
