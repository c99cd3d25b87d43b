/*
 * Sets the TZ variable to UTC0 while an object lives and afterwards restores or removes it,
 * calling tzset each time so the C library follows.
 */
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// Local time is UTC while it lives.
class TUtcZone
{
public:
    TUtcZone()
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~TUtcZone()
    {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};
