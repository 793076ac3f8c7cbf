#include "fakes/FakeByteHost.h"

#include <algorithm>
#include <functional>

namespace fakes {

namespace {

// An HTTP date for each version: 1 January 2024 was a Monday.
std::string versionDate(int version)
{
    static const char *kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const int day = std::clamp(version, 1, 31);
    return std::string(kDays[(day - 1) % 7]) + ", " + (day < 10 ? "0" : "") + std::to_string(day)
           + " Jan 2024 00:00:00 GMT";
}

void sendPlainError(httplib::Response &response, int status, const std::string &text)
{
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

}

FakeByteHost::FakeByteHost(FakeHttpServer &server, std::shared_ptr<const ByteSource> content)
    : m_server(server)
    , m_default{std::move(content)}
{
    // After every other route of the server: this one takes any path.
    server.server().Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
        serve(request, response);
    });
}

void FakeByteHost::setContent(std::shared_ptr<const ByteSource> content)
{
    std::lock_guard lock(m_mutex);
    m_default.content = std::move(content);
    ++m_default.version;
}

void FakeByteHost::addFile(const std::string &path, std::shared_ptr<const ByteSource> content)
{
    std::lock_guard lock(m_mutex);
    const auto [it, added] = m_files.try_emplace(path, File{content});
    if (!added) {
        it->second.content = std::move(content);
        ++it->second.version;
    }
}

void FakeByteHost::changeContentFrom(std::int64_t fromByte, std::shared_ptr<const ByteSource> next)
{
    std::lock_guard lock(m_mutex);
    m_default.next = std::move(next);
    m_default.nextFrom = fromByte;
}

void FakeByteHost::setRangeSupport(bool supported)
{
    std::lock_guard lock(m_mutex);
    m_rangeSupport = supported;
}

void FakeByteHost::setValidators(Validators validators)
{
    std::lock_guard lock(m_mutex);
    m_validators = validators;
}

const FakeByteHost::File &FakeByteHost::fileFor(const std::string &path) const
{
    const auto it = m_files.find(path);
    return it == m_files.end() ? m_default : it->second;
}

RangedBodyOptions FakeByteHost::optionsFor(const std::string &path, const File &file) const
{
    RangedBodyOptions options;
    options.rangesSupported = m_rangeSupport;
    if (m_validators == Validators::none)
        return options;
    options.lastModified = versionDate(file.version);
    if (m_validators == Validators::lastModifiedOnly)
        return options;
    const std::size_t pathHash = std::hash<std::string>()(path) % 1000003;
    std::string &tag = options.entityTag;
    if (m_validators == Validators::weak)
        tag += "W/";
    tag += '"';
    tag += std::to_string(pathHash);
    tag += '-';
    tag += std::to_string(file.content->size());
    tag += "-v";
    tag += std::to_string(file.version);
    tag += '"';
    return options;
}

std::shared_ptr<const ByteSource> FakeByteHost::content(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    return fileFor(path).content;
}

std::string FakeByteHost::entityTag(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    return optionsFor(path, fileFor(path)).entityTag;
}

std::string FakeByteHost::lastModified(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    return optionsFor(path, fileFor(path)).lastModified;
}

int FakeByteHost::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeByteHost::serve(const httplib::Request &request, httplib::Response &response)
{
    std::shared_ptr<const ByteSource> content;
    RangedBodyOptions options;
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
        const File &file = fileFor(request.path);
        const std::optional<std::int64_t> start = rangeStart(request.get_header_value("Range"));
        if (file.next && start && *start >= file.nextFrom) {
            const File newer{file.next, file.version + 1};
            content = newer.content;
            options = optionsFor(request.path, newer);
            options.ignoresPreconditions = true;
        } else {
            content = file.content;
            options = optionsFor(request.path, file);
        }
    }
    serveRangedBody(m_server, request, response, std::move(content), options,
                    [](httplib::Response &answer, RangedBodyError error) {
                        switch (error) {
                        case RangedBodyError::preconditionFailed:
                            sendPlainError(answer, 412, "Precondition Failed");
                            return;
                        case RangedBodyError::malformedRange:
                            sendPlainError(answer, 400, "Bad Request");
                            return;
                        case RangedBodyError::unsatisfiableRange:
                            sendPlainError(answer, 416, "Range Not Satisfiable");
                            return;
                        }
                    });
}

FakeRedirectHost::FakeRedirectHost(FakeHttpServer &server, std::string targetBaseUrl, int status)
    : m_target(std::move(targetBaseUrl))
    , m_status(status)
{
    const auto redirect = [this](const httplib::Request &request, httplib::Response &response) {
        response.status = m_status;
        // The request target as it came, query and all, still percent-encoded.
        response.set_header("Location", m_target + request.target);
    };
    server.server().Get(".*", redirect);
    server.server().Post(".*", redirect);
    server.server().Put(".*", redirect);
}

}
