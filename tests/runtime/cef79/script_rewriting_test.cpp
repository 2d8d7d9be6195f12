/*
 * Tests the text functions of script_rewriting. rewriteNativeFunctions turns each "native function
 * name(params);" declaration into a plain function that passes its name and arguments to a caller
 * on window, and nativeCallerScript builds the script that defines that caller once; both take the
 * caller's name, so they must be given the same one. readNativeCall parses a JSON header line
 * naming the extension "e", the function "f" and the argument lengths "n", followed by the
 * arguments back to back. guardedByOrigin wraps a script so it runs only on the listed origins.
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
    // The expectations show that the rewrite drops the blanks before "function", after the name
    // and before the semicolon, consumes the semicolon, and keeps the parameter text exactly as
    // written.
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
    // The extension name is placed in a double-quoted script string with the double quote and
    // backslash escaped and the single quote left as is.
    EXPECT_EQ(script_rewriting::rewriteNativeFunctions(QStringLiteral("native function f();"),
                                                       QStringLiteral("a'b\"c\\"),
                                                       QStringLiteral("__caller")),
              QStringLiteral(R"(function f() { return window.__caller("a'b\"c\\", 'f', arguments); })"));
}

TEST(NativeCaller, IsDefinedOnceWithTheMarkerAsAScriptString)
{
    // The third argument, 1000, appears in the script as the value of "most".
    const QString script =
        script_rewriting::nativeCallerScript(QStringLiteral("__caller"), QStringLiteral("m\"1"), 1000);
    // The hasOwnProperty guard means a second run of the script does not redefine the caller.
    EXPECT_TRUE(
        script.startsWith(QStringLiteral("if (!Object.prototype.hasOwnProperty.call(window, '__caller'))")));
    EXPECT_TRUE(script.contains(QStringLiteral(R"(marker = "m\"1", most = 1000;)")));
    EXPECT_TRUE(script.contains(QStringLiteral("Object.defineProperty(window, '__caller',")));
    EXPECT_TRUE(script.endsWith(QLatin1Char('\n')));
}

struct CallCase {
    const char *what;
    const char *text;
    bool read;
    qint64 argumentChars;
};

class NativeCallText : public ::testing::TestWithParam<CallCase>
{
};

// The header alone decides: the lengths must account for every character after it.
TEST_P(NativeCallText, IsReadFromItsHeader)
{
    const CallCase &c = GetParam();
    const auto call = script_rewriting::readNativeCall(QString::fromUtf8(c.text));
    ASSERT_EQ(call.has_value(), c.read) << c.what;
    if (call) {
        EXPECT_EQ(call->argumentChars, c.argumentChars) << c.what;
    }
}

// The lengths must add up to exactly the characters after the first line break. [6,3] covers
// "[[{}]]abc", which is 9 characters, while [2] or [4] against "abc" are refused. [-1,4] and
// [1.5,1.5] also sum to 3 but are refused, and a line break inside an argument counts as one of
// its characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeCallText,
    ::testing::Values(
        CallCase{"two arguments", "{\"e\":\"v8/test\",\"f\":\"myfunc\",\"n\":[6,3]}\n[[{}]]abc", true, 9},
        CallCase{"no arguments", "{\"e\":\"v8/test\",\"f\":\"ping\",\"n\":[]}\n", true, 0},
        CallCase{"a line break inside an argument", "{\"e\":\"x\",\"f\":\"f\",\"n\":[3]}\na\nb", true, 3},
        CallCase{"lengths short of the text", "{\"e\":\"x\",\"f\":\"f\",\"n\":[2]}\nabc", false, 0},
        CallCase{"lengths beyond the text", "{\"e\":\"x\",\"f\":\"f\",\"n\":[4]}\nabc", false, 0},
        CallCase{"a negative length", "{\"e\":\"x\",\"f\":\"f\",\"n\":[-1,4]}\nabc", false, 0},
        CallCase{"a fractional length", "{\"e\":\"x\",\"f\":\"f\",\"n\":[1.5,1.5]}\nabc", false, 0},
        CallCase{"a length as text", "{\"e\":\"x\",\"f\":\"f\",\"n\":[\"3\"]}\nabc", false, 0},
        CallCase{"no function", "{\"e\":\"x\",\"n\":[3]}\nabc", false, 0},
        CallCase{"no header line", "{\"e\":\"x\",\"f\":\"f\",\"n\":[]}", false, 0},
        CallCase{"an ordinary prompt text", "Your name?", false, 0}, CallCase{"empty", "", false, 0}));

// The 5000 blanks keep this header valid JSON, so its refusal shows that readNativeCall looks for
// the header's line break only within a bounded length.
TEST(NativeCallText, IsNotReadBeyondAShortHeader)
{
    const QString padding(5000, QLatin1Char(' '));
    EXPECT_FALSE(script_rewriting::readNativeCall(
        QStringLiteral("{\"e\":\"x\",\"f\":\"f\",%1\"n\":[]}\n").arg(padding)));
}

TEST(OriginGuard, RunsTheScriptOnTheListedOriginsOnly)
{
    // The origins become a JSON array of double-quoted strings that is compared with
    // location.origin, and the script sits on its own line inside the block.
    EXPECT_EQ(script_rewriting::guardedByOrigin(
                  QStringLiteral("var test;"),
                  {QStringLiteral("http://127.0.0.1:18084"), QStringLiteral("https://pay.example.test")}),
              QStringLiteral(
                  "if ([\"http://127.0.0.1:18084\",\"https://pay.example.test\"].indexOf(location.origin) "
                  ">= 0) {\nvar test;}\n"));
    // An empty list gives "[]", which no origin matches, so the script never runs.
    EXPECT_EQ(script_rewriting::guardedByOrigin(QStringLiteral("x();"), {}),
              QStringLiteral("if ([].indexOf(location.origin) >= 0) {\nx();}\n"));
}
} // namespace
