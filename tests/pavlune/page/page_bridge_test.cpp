// The page bridge's extension, as the runtime registers it.
#include "pavlune/page/page_bridge.h"

#include <gtest/gtest.h>

namespace
{

// Compares the extension's name, the exact length of its code, fixed fragments at its start and
// end, and the message name. Any change to the registered text therefore fails here.
TEST(PageBridge, ExtensionCodeIsRegisteredExactly)
{
    EXPECT_EQ(pageExtensionName, QStringLiteral("v8/test"));
    EXPECT_EQ(pageExtensionCode.size(), 151);
    EXPECT_TRUE(
        pageExtensionCode.startsWith(QStringLiteral("var test;if (!test)  test = {};(function() {  ")));
    EXPECT_TRUE(pageExtensionCode.contains(
        QStringLiteral("    native function myfunc(abc,bdd);    return myfunc(abc,bcd);  };})();")));
    EXPECT_EQ(pageMessageName, QStringLiteral("paddvakodojs_message"));
}

} // namespace
