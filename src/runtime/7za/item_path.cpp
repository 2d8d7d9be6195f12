/*
 * Checks the paths stored in an archive without touching the disk. A path is split into named
 * steps on either separator, with empty and "." steps dropped, and rebuilt joined by '/'.
 * checkItemPath refuses absolute paths and any ".." step. checkLinkTarget climbs the target's
 * leading ".." steps up from the link's own folder.
 */
#include "runtime/7za/item_path.h"

#include <vector>

namespace seven_za
{
namespace
{

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool isAbsolute(std::string_view path)
{
    if (!path.empty() && isSeparator(path.front()))
        return true;
    // Any ASCII letter followed by ':' counts as a drive letter, so "C:x" is absolute even with no
    // separator after the colon.
    const bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return driveLetter;
}

// The named steps of a path, without empty and "." steps; ".." is kept.
std::vector<std::string_view> steps(std::string_view path)
{
    std::vector<std::string_view> result;
    std::size_t begin = 0;
    // The loop runs one index past the end so that the last step is also cut off; "a//./b" gives
    // "a" and "b".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i]))
            continue;
        const std::string_view step = path.substr(begin, i - begin);
        if (!step.empty() && step != ".")
            result.push_back(step);
        begin = i + 1;
    }
    return result;
}

std::string joined(const std::vector<std::string_view> &parts)
{
    std::string text;
    for (const std::string_view part : parts) {
        if (!text.empty())
            text += '/';
        text += part;
    }
    return text;
}

} // namespace

CheckedPath checkItemPath(std::string_view stored)
{
    if (isAbsolute(stored))
        return {PathProblem::Absolute, {}};
    const std::vector<std::string_view> parts = steps(stored);
    for (const std::string_view part : parts) {
        if (part == "..")
            return {PathProblem::LeavesTarget, {}};
    }
    return {PathProblem::None, joined(parts)};
}

CheckedPath checkLinkTarget(std::string_view itemRelative, std::string_view target)
{
    if (isAbsolute(target))
        return {PathProblem::Absolute, {}};
    std::vector<std::string_view> folder = steps(itemRelative);
    // An empty item path has no folder to climb from, so any link stored there is refused.
    if (folder.empty())
        return {PathProblem::LeavesTarget, {}};
    // Drop the link's own name, so "d/e/link" leaves the folder "d/e".
    folder.pop_back();

    std::vector<std::string_view> rewritten;
    bool named = false;
    for (const std::string_view part : steps(target)) {
        if (part == "..") {
            // From "d/link", the target "../x" pops "d" and passes, while "../../x" finds the
            // folder empty and is refused. "x/../y" is refused because a named step came first.
            if (named || folder.empty())
                return {PathProblem::LeavesTarget, {}};
            folder.pop_back();
        } else {
            named = true;
        }
        rewritten.push_back(part);
    }
    // A target made only of "." steps comes back as "." (the link's own folder) rather than as an
    // empty path.
    if (rewritten.empty())
        rewritten.push_back(".");
    return {PathProblem::None, joined(rewritten)};
}

} // namespace seven_za
