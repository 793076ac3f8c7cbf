#include "fakes/ShareHostHttp.h"

#include <cctype>

namespace fakes {

std::string requestHost(const httplib::Request &request)
{
    std::string host = request.get_header_value("Host");
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos)
        host.resize(colon);
    for (char &c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

std::string percentEncodedName(const std::string &text)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecodedText(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void sendHtmlPage(httplib::Response &response, int status, const std::string &title)
{
    response.status = status;
    response.set_content("<!DOCTYPE html><html><head><title>" + title + "</title></head><body></body></html>",
                         "text/html; charset=utf-8");
}

}
