#pragma once

#include <stdexcept>
#include <string>

// A failure of a tool, worded for the user in Brazilian Portuguese. It reaches
// Claude as the text of an error result, never as a JSON-RPC error.
class MCPToolError : public std::runtime_error
{
public:
    explicit MCPToolError(const std::string &message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};
