/*
 * Tests rewriteNativeFunctions and nativeCallerScript from the cef79 script_rewriting header. Each
 * native function declaration that ends in a semicolon becomes a function that forwards to the
 * named caller on window, and any other code is left as it was. Here nativeCallerScript is given
 * only the caller name and the marker.
 */
#include "runtime/cef79/script_rewriting.h"

#include <gtest/gtest.h>

namespace
{
struct RewriteCase {
    const char *what;
    const char *code;
    const char *expected;
};

class NativeFunctions : public ::testing::TestWithParam<RewriteCase>
{
};

TEST_P(NativeFunctions, BecomeCallsOfTheNativeCaller)
{
    const RewriteCase &c = GetParam();
    // The extension "v8/test" and the caller "__caller" appear in every expected output exactly as
    // they are passed.
    EXPECT_EQ(script_rewriting::rewriteNativeFunctions(QString::fromUtf8(c.code), QStringLiteral("v8/test"),
                                                       QStringLiteral("__caller")),
              QString::fromUtf8(c.expected))
        << c.what;
}

// The call carries the declared function's own name; the arguments the page passes reach the
// caller through `arguments`, whatever the declaration names them.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeFunctions,
    ::testing::Values(
        RewriteCase{"the page bridge's declaration", "native function myfunc(abc,bdd);",
                    "function myfunc(abc,bdd) { return window.__caller(\"v8/test\", 'myfunc', arguments); }"},
        RewriteCase{"blanks and line breaks inside", "native\n  function  $get_1 ( a, b )\t;",
                    "function $get_1( a, b ) { return window.__caller(\"v8/test\", '$get_1', arguments); }"},
        RewriteCase{"no arguments", "x(); native function ping(); y();",
                    "x(); function ping() { return window.__caller(\"v8/test\", 'ping', arguments); } y();"},
        RewriteCase{"two declarations", "native function a(x);native function b();",
                    "function a(x) { return window.__caller(\"v8/test\", 'a', arguments); }"
                    "function b() { return window.__caller(\"v8/test\", 'b', arguments); }"},
        RewriteCase{"no semicolon: not a declaration", "native function f(x) { }",
                    "native function f(x) { }"},
        RewriteCase{"a plain function stays", "function f(x) { return x; }", "function f(x) { return x; }"},
        RewriteCase{"empty code", "", ""}));

TEST(NativeFunctions, ExtensionNameIsAScriptString)
{
    // Only the double quote and the backslash in the extension name are escaped; the single quote
    // stays, because the string is double-quoted.
    EXPECT_EQ(script_rewriting::rewriteNativeFunctions(QStringLiteral("native function f();"),
                                                       QStringLiteral("a'b\"c\\"),
                                                       QStringLiteral("__caller")),
              QStringLiteral(R"(function f() { return window.__caller("a'b\"c\\", 'f', arguments); })"));
}

TEST(NativeCaller, IsDefinedOnceWithTheMarkerAsAScriptString)
{
    const QString script =
        script_rewriting::nativeCallerScript(QStringLiteral("__caller"), QStringLiteral("m\"1"));
    // The script opens with a check on window's own property, so loading it again leaves the first
    // caller in place.
    EXPECT_TRUE(
        script.startsWith(QStringLiteral("if (!Object.prototype.hasOwnProperty.call(window, '__caller'))")));
    // The marker is written as a double-quoted string with its quote escaped, as "m\"1".
    EXPECT_TRUE(script.contains(QStringLiteral(R"(marker = "m\"1";)")));
    EXPECT_TRUE(script.contains(QStringLiteral("Object.defineProperty(window, '__caller',")));
    EXPECT_TRUE(script.endsWith(QLatin1Char('\n')));
}
} // namespace
