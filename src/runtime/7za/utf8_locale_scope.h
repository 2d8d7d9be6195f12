#pragma once

// Makes the calling thread's character type UTF-8 for the lifetime of the object, so that
// libarchive turns the UTF-16 names of a 7z archive into UTF-8 file names whatever locale the
// program runs in. Only this thread is affected; the process-wide locale stays as it is.
class Utf8LocaleScope
{
public:
    Utf8LocaleScope();
    ~Utf8LocaleScope();
    Utf8LocaleScope(const Utf8LocaleScope &) = delete;
    Utf8LocaleScope &operator=(const Utf8LocaleScope &) = delete;

private:
    void *m_previous = nullptr;
    void *m_utf8 = nullptr;
};
