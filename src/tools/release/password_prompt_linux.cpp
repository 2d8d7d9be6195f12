#include "tools/release/password_prompt.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace release_tool
{

namespace
{
termios echoing;

// Ctrl+C while the password is typed leaves the terminal echoing again.
void restoreAndEnd(int signal)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
} // namespace

std::optional<QByteArray> askPassword(const QString &prompt)
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &echoing) != 0)
        return std::nullopt;
    termios silent = echoing;
    silent.c_lflag &= ~tcflag_t(ECHO);
    silent.c_lflag |= ECHONL;
    const auto previousInterrupt = std::signal(SIGINT, restoreAndEnd);
    const auto previousTerminate = std::signal(SIGTERM, restoreAndEnd);
    // Echo goes off before the prompt shows, so that nothing typed after it is shown; what was
    // typed ahead of the prompt is dropped.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.push_back(char(c));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QByteArray::fromStdString(line);
}

} // namespace release_tool
