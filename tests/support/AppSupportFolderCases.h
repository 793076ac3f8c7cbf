#pragma once

// One environment must give one data folder in both programs: the application
// creates its control socket, history and status files where kovi-mcp looks for
// them. The application's tests and kovi-mcp's tests both run this one table
// against their own code; it holds nothing but the cases, so kovi-mcp's tests
// still link no application code.

#include <string>

namespace AppSupportFolderCases {

// Stands for a private temporary folder of the test in every text below.
inline constexpr const char *rootMark = "<root>";

struct Case
{
    const char *label;
    const char *home;
    const char *xdgDataHome;     // nullptr: the variable is not set
    const char *koviAppSupport;  // nullptr: the variable is not set
    const char *expected;
};

inline constexpr Case cases[] = {
    {"XDG data folder", "<root>/home", "<root>/data", nullptr, "<root>/data/KoviRadurevava"},
    {"no XDG data folder", "<root>/home", nullptr, nullptr, "<root>/home/.local/share/KoviRadurevava"},
    {"empty XDG data folder", "<root>/home", "", nullptr, "<root>/home/.local/share/KoviRadurevava"},
    {"relative XDG data folder is ignored", "<root>/home", "data", nullptr,
     "<root>/home/.local/share/KoviRadurevava"},
    {"XDG data folder with a trailing slash", "<root>/home", "<root>/data/", nullptr, "<root>/data/KoviRadurevava"},
    {"override", "<root>/home", "<root>/data", "<root>/own", "<root>/own"},
    {"empty override counts as unset", "<root>/home", "<root>/data", "", "<root>/data/KoviRadurevava"},
    {"tilde alone is the home folder", "<root>/home", "<root>/data", "~", "<root>/home"},
    {"leading tilde", "<root>/home", "<root>/data", "~/kovi", "<root>/home/kovi"},
    {"leading tilde, trailing slash", "<root>/home", "<root>/data", "~/kovi/", "<root>/home/kovi"},
    {"home with a trailing slash", "<root>/home/", "<root>/data", "~/kovi", "<root>/home/kovi"},
    {"tilde not at the start stays", "<root>/home", "<root>/data", "<root>/a~/b", "<root>/a~/b"},
    {"untidy override is tidied", "<root>/home", "<root>/data", "<root>//own/./sub/../", "<root>/own"},
};

// `text` with every rootMark replaced by `root`.
inline std::string withRoot(const char *text, const std::string &root)
{
    std::string result = text;
    const std::string mark = rootMark;
    for (size_t at = result.find(mark); at != std::string::npos; at = result.find(mark, at + root.size()))
        result.replace(at, mark.size(), root);
    return result;
}

} // namespace AppSupportFolderCases
