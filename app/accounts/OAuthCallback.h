#pragma once

#include <QString>

#include <optional>

// What Google's redirect to the loopback address brought back.
struct OAuthCallback
{
    enum class Kind { authorized, denied };

    Kind kind = Kind::authorized;
    QString code;                 // authorized
    QString error;                // denied: Google's `error` value
    std::optional<QString> state; // always present when authorized

    static OAuthCallback authorized(QString code, QString state)
    {
        return {Kind::authorized, std::move(code), {}, std::move(state)};
    }
    static OAuthCallback denied(QString error, std::optional<QString> state)
    {
        return {Kind::denied, {}, std::move(error), std::move(state)};
    }

    bool operator==(const OAuthCallback &) const = default;
};
