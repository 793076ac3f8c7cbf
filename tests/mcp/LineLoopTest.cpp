#include "LineLoop.h"
#include "McpTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace McpTest;

namespace {

// Feeds `input` through a pipe into the loop and returns everything it wrote.
std::string runLoop(const std::string &input, size_t lineLimit)
{
    TempFolder folder;
    auto server = makeServer(folder.path(), std::make_shared<Recorder>());
    int in[2];
    int out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::thread writer([&] {
        size_t written = 0;
        while (written < input.size()) {
            const ssize_t count = write(in[1], input.data() + written, std::min<size_t>(input.size() - written, 4096));
            if (count <= 0)
                break;
            written += static_cast<size_t>(count);
        }
        close(in[1]);
    });
    std::string output;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(out[0], buffer, sizeof(buffer))) > 0)
            output.append(buffer, static_cast<size_t>(count));
    });
    EXPECT_EQ(LineLoop::run(server, in[0], out[1], lineLimit), 0);
    close(out[1]);
    writer.join();
    reader.join();
    close(in[0]);
    close(out[0]);
    return output;
}

} // namespace

TEST(LineLoop, OverlongLineIsAnsweredOnceAndSkipped)
{
    const std::string huge = "{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string(100000, 'x') + "\"}";
    const std::string output = runLoop(huge + "\n{\"id\":2,\"method\":\"ping\"}\n" + huge, 1000);
    EXPECT_EQ(output, "{\"error\":{\"code\":-32700,\"message\":\"JSON inválido\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
                      "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
                      "{\"error\":{\"code\":-32700,\"message\":\"JSON inválido\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n");
}

TEST(LineLoop, LinesSplitAcrossReadsAreJoined)
{
    std::string input;
    for (int id = 0; id < 300; ++id)
        input += "{\"id\":" + std::to_string(id) + ",\"method\":\"ping\"}\r\n";
    const std::string output = runLoop(input, LineLoop::longestLine);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 300);
    EXPECT_NE(output.find("{\"id\":299,\"jsonrpc\":\"2.0\",\"result\":{}}\n"), std::string::npos);
}

TEST(LineLoop, NulByteInsideALineMakesTheWholeLineInvalid)
{
    using namespace std::string_literals;
    const std::string invalid = "{\"error\":{\"code\":-32700,\"message\":\"JSON inválido\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
    const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + "\0"s
        + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n"
        + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\0"s
        + R"({"jsonrpc":"2.0","id":3,"method":"ping"})" + "\n"
        + R"({"jsonrpc":"2.0","id":4,"method":"ping"})" + "\n";
    EXPECT_EQ(runLoop(input, LineLoop::longestLine),
              invalid + invalid + "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{}}\n")
        << "neither half of a line split by a NUL byte is answered, and the next line still is";
}
