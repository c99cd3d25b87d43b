#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Local time is the zone (a TZ value) while it lives; the zone before comes back after.
class TScopedZone
{
public:
    explicit TScopedZone(const char* zone = "UTC0")
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TScopedZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TScopedZone(const TScopedZone&) = delete;
    TScopedZone& operator=(const TScopedZone&) = delete;

private:
    std::optional<std::string> m_old;
};
