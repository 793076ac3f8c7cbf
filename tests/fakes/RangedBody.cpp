#include "fakes/RangedBody.h"

#include "fakes/FakeHttpServer.h"

#include <algorithm>
#include <charconv>

namespace fakes {

namespace {

std::optional<std::int64_t> decimal(const std::string &text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// "S-E", "S-" or "-N" after "bytes=", or nothing when the header is another form.
std::optional<std::string> singleRangeText(const std::string &header)
{
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos)
        return std::nullopt;
    return header.substr(6);
}

}

RangeSelection selectRange(const std::string &rangeHeader, std::int64_t size, bool rangesSupported)
{
    RangeSelection whole{RangeSelection::Outcome::whole, 0, size};
    const auto range = rangesSupported ? singleRangeText(rangeHeader) : std::nullopt;
    if (!range)
        return whole;
    const std::size_t dash = range->find('-');
    if (dash == std::string::npos)
        return {RangeSelection::Outcome::malformed};
    // -1: the side is empty ("S-" or "-N").
    const std::string firstText = range->substr(0, dash);
    const std::string lastText = range->substr(dash + 1);
    const std::int64_t first = firstText.empty() ? -1 : decimal(firstText).value_or(-2);
    const std::int64_t last = lastText.empty() ? -1 : decimal(lastText).value_or(-2);
    if (first == -2 || last == -2)
        return {RangeSelection::Outcome::malformed};
    std::int64_t start = 0;
    std::int64_t end = size - 1;
    if (first >= 0 && last == -1) {
        start = first;
    } else if (first >= 0 && last >= first) {
        start = first;
        end = std::min(last, size - 1);
    } else if (first == -1 && last > 0) {
        start = std::max<std::int64_t>(0, size - last);
    } else {
        return {RangeSelection::Outcome::malformed};
    }
    if (start >= size)
        return {RangeSelection::Outcome::unsatisfiable};
    return {RangeSelection::Outcome::partial, start, end - start + 1};
}

std::optional<std::int64_t> rangeStart(const std::string &rangeHeader)
{
    const auto range = singleRangeText(rangeHeader);
    const std::size_t dash = range ? range->find('-') : std::string::npos;
    if (dash == std::string::npos || dash == 0)
        return std::nullopt;
    return decimal(range->substr(0, dash));
}

void serveRangedBody(FakeHttpServer &server, const httplib::Request &request, httplib::Response &response,
                     std::shared_ptr<const ByteSource> source, const RangedBodyOptions &options,
                     const std::function<void(httplib::Response &, RangedBodyError)> &sendError)
{
    const std::string &tag = options.entityTag;
    if (request.has_header("If-Match") && !options.ignoresPreconditions) {
        const std::string wanted = request.get_header_value("If-Match");
        if (wanted != "*" && (tag.empty() || tag.rfind("W/", 0) == 0 || wanted != tag)) {
            sendError(response, RangedBodyError::preconditionFailed);
            return;
        }
    }
    if (request.has_header("If-Unmodified-Since") && !options.lastModified.empty() && !options.ignoresPreconditions
        && request.get_header_value("If-Unmodified-Since") != options.lastModified) {
        sendError(response, RangedBodyError::preconditionFailed);
        return;
    }
    if (!tag.empty())
        response.set_header("ETag", tag);
    if (!options.lastModified.empty())
        response.set_header("Last-Modified", options.lastModified);
    response.set_header("Accept-Ranges", options.rangesSupported ? "bytes" : "none");

    const std::int64_t size = source->size();
    // "If-Range": the range holds only while the validator still names this
    // version (a strong tag, or the exact date); otherwise the whole body comes.
    bool rangeStillValid = true;
    if (request.has_header("If-Range") && !options.ignoresPreconditions) {
        const std::string validator = request.get_header_value("If-Range");
        const bool isTag = !validator.empty() && (validator[0] == '"' || validator.rfind("W/", 0) == 0);
        rangeStillValid = isTag ? (!tag.empty() && tag.rfind("W/", 0) != 0 && validator == tag)
                                : (!options.lastModified.empty() && validator == options.lastModified);
    }
    const RangeSelection range = selectRange(rangeStillValid ? request.get_header_value("Range") : std::string(), size,
                                             options.rangesSupported);
    switch (range.outcome) {
    case RangeSelection::Outcome::malformed:
        sendError(response, RangedBodyError::malformedRange);
        return;
    case RangeSelection::Outcome::unsatisfiable:
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        sendError(response, RangedBodyError::unsatisfiableRange);
        return;
    case RangeSelection::Outcome::partial:
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range.start) + "-"
                                                 + std::to_string(range.start + range.length - 1) + "/"
                                                 + std::to_string(size));
        break;
    case RangeSelection::Outcome::whole:
        response.status = 200;
        break;
    }
    server.sendBody(response, std::move(source), range.start, range.length, options.contentType);
}

}
