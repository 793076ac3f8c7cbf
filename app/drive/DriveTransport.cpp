#include "drive/DriveTransport.h"

#include "platform/http/HttpSession.h"

DriveTransport sessionTransport(HttpSession &session)
{
    return [&session](HttpRequest request, std::stop_token stop) { return session.send(std::move(request), std::move(stop)); };
}
