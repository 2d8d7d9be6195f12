#include <QApplication>
#include <gtest/gtest.h>

// Tests drive real widgets, so every test program owns a QApplication (under Xvfb in CI).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
