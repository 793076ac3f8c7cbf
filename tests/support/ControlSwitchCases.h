#pragma once

// Stored values of `kovi.claude.controlEnabled` and whether Claude control is
// on for them. The application's tests and kovi-mcp's run this one table
// against each program's own reading of the preferences file: the two must
// never disagree on whether the socket is there.
namespace kovi::test {

struct ControlSwitchCase {
    const char *stored; // the JSON text of the value; null: the key is absent
    bool on;
};

inline constexpr ControlSwitchCase controlSwitchCases[] = {
    {"true", true},
    {"false", false},
    {nullptr, false},
    {"1", true},
    {"0", false},
    {"1.5", true},
    {"-2", true},
    {"0.0", false},
    {"\"true\"", false},
    {"\"1\"", false},
    {"null", false},
    {"[true]", false},
    {"{}", false},
};

}
