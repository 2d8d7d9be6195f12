/*
 * Table-driven tests for seven_za::checkItemPath and checkLinkTarget, which judge a path stored in
 * an archive and return a CheckedPath holding a PathProblem and, when there is none, the path
 * rewritten relative to the extraction folder. The PrintTo overloads let gtest show each failing
 * case by its paths rather than as raw bytes.
 */
#include "runtime/7za/item_path.h"

#include <gtest/gtest.h>

using seven_za::PathProblem;

struct ItemPathCase {
    const char *stored;
    PathProblem problem;
    const char *relative;
};

void PrintTo(const ItemPathCase &c, std::ostream *os)
{
    *os << '"' << c.stored << '"';
}

class ItemPathTest : public ::testing::TestWithParam<ItemPathCase>
{
};

TEST_P(ItemPathTest, PlacesItemBelowTargetOrRefusesIt)
{
    const ItemPathCase c = GetParam();
    const seven_za::CheckedPath checked = seven_za::checkItemPath(c.stored);
    EXPECT_EQ(checked.problem, c.problem) << c.stored;
    // Refused cases carry an empty relative, and it is not compared.
    if (c.problem == PathProblem::None) {
        EXPECT_EQ(checked.relative, c.relative) << c.stored;
    }
}

// Backslashes become slashes and "." and empty segments drop out, so "." and "" both give the
// folder itself. Names that only contain dots pass, while any ".." segment is refused even where
// the path would end inside, as in "a/../b". A drive letter without a slash, as in "c:x", counts
// as absolute.
INSTANTIATE_TEST_SUITE_P(
    Items, ItemPathTest,
    ::testing::Values(ItemPathCase{"libcef.dll", PathProblem::None, "libcef.dll"},
                      ItemPathCase{"locales/zh-CN.pak", PathProblem::None, "locales/zh-CN.pak"},
                      ItemPathCase{"locales\\en-US.pak", PathProblem::None, "locales/en-US.pak"},
                      ItemPathCase{"./a//b/./c", PathProblem::None, "a/b/c"},
                      ItemPathCase{"组件/说明.txt", PathProblem::None, "组件/说明.txt"},
                      ItemPathCase{"..foo/bar..", PathProblem::None, "..foo/bar.."},
                      ItemPathCase{".", PathProblem::None, ""}, ItemPathCase{"", PathProblem::None, ""},
                      ItemPathCase{"../x", PathProblem::LeavesTarget, ""},
                      ItemPathCase{"a/../../x", PathProblem::LeavesTarget, ""},
                      ItemPathCase{"a/../b", PathProblem::LeavesTarget, ""},
                      ItemPathCase{"a\\..\\..\\x", PathProblem::LeavesTarget, ""},
                      ItemPathCase{"..", PathProblem::LeavesTarget, ""},
                      ItemPathCase{"/tmp/x", PathProblem::Absolute, ""},
                      ItemPathCase{"\\Windows\\x", PathProblem::Absolute, ""},
                      ItemPathCase{"C:\\Windows\\x", PathProblem::Absolute, ""},
                      ItemPathCase{"c:x", PathProblem::Absolute, ""}));

struct LinkCase {
    const char *item;
    const char *target;
    PathProblem problem;
    const char *rewritten;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << '"' << c.item << "\" -> \"" << c.target << '"';
}

class LinkTargetTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(LinkTargetTest, AllowsOnlyTargetsInsideTheFolder)
{
    const LinkCase c = GetParam();
    const seven_za::CheckedPath checked = seven_za::checkLinkTarget(c.item, c.target);
    EXPECT_EQ(checked.problem, c.problem) << c.item << " -> " << c.target;
    if (c.problem == PathProblem::None) {
        EXPECT_EQ(checked.relative, c.rewritten) << c.item << " -> " << c.target;
    }
}

// A link target is resolved from the link's own folder: "../../x" from a/b/link ends at the top
// and passes, while one level more leaves. Accepted targets keep their ".." segments and get
// forward slashes, so "..\x" becomes "../x".
INSTANTIATE_TEST_SUITE_P(
    Links, LinkTargetTest,
    ::testing::Values(LinkCase{"libcef.so", "libcef.dll", PathProblem::None, "libcef.dll"},
                      LinkCase{"lib", "sub/deeper", PathProblem::None, "sub/deeper"},
                      LinkCase{"a/b/link", "../../x", PathProblem::None, "../../x"},
                      LinkCase{"a/link", "..\\x", PathProblem::None, "../x"},
                      LinkCase{"a/link", ".", PathProblem::None, "."},
                      LinkCase{"link", "..", PathProblem::LeavesTarget, ""},
                      LinkCase{"a/b/link", "../../../x", PathProblem::LeavesTarget, ""},
                      // "s" may itself be a link to the folder's top, from where ".." leaves it.
                      LinkCase{"link", "s/../x", PathProblem::LeavesTarget, ""},
                      LinkCase{"link", "/etc/passwd", PathProblem::Absolute, ""},
                      LinkCase{"link", "C:\\Windows", PathProblem::Absolute, ""}));
