#pragma once

#include <string>
#include <string_view>

// Where an archive item may be written: rules on the paths stored in an archive, free of I/O.
// Both '/' and '\' separate steps, since archives made on Windows may store either.
namespace seven_za
{

enum class PathProblem { None, Absolute, LeavesTarget };

struct CheckedPath {
    PathProblem problem = PathProblem::None;
    // The path below the target folder, steps joined by '/', without "." or empty steps; empty
    // for the target folder itself. Only meaningful when problem is None.
    std::string relative;
};

// An item's stored path. Absolute paths (a leading separator or a drive letter) and every ".."
// step are refused: nothing an archive holds may be written outside the target folder.
CheckedPath checkItemPath(std::string_view stored);

// The target of a symbolic link stored at itemRelative (as returned by checkItemPath). Leading
// ".." steps climb from the link's folder through real folders, so they are allowed as long as
// they stay within the target folder; a ".." after a named step could climb out of the folder
// that a link points to, so it is refused. The result is the target rewritten with '/'.
CheckedPath checkLinkTarget(std::string_view itemRelative, std::string_view target);

} // namespace seven_za
