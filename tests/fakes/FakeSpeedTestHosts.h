#pragma once

#include "fakes/FakeHttpServer.h"
#include "fakes/TestCertificates.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// The three public addresses the speed diagnostic measures, on one loopback https
// server under their real names (reach it through connect-to): the Drive API's
// "about" (answers only a bearer token it knows), Dropbox's robots file, and the
// cloud-storage test file, streamed with the server's body faults (rate cap, cut,
// stall). Each route has a status and a delay of its own.
class FakeSpeedTestHosts
{
public:
    struct Route {
        int status = 200;
        std::chrono::milliseconds delay{0};
    };

    explicit FakeSpeedTestHosts(const std::string &folder);
    ~FakeSpeedTestHosts();

    bool start();
    void stop();

    FakeHttpServer &server() { return *m_server; }
    const std::string &caFile() const { return m_certificates.caFile; }
    std::vector<std::string> connectTo() const;

    void setDriveToken(std::string token);
    void setDrive(Route route);
    void setDropbox(Route route);
    void setTestFile(Route route, std::int64_t size);

    int driveRequests() const { return m_driveRequests.load(); }
    std::vector<std::string> driveAuthorizations() const;
    int testFileRequests() const { return m_fileRequests.load(); }

private:
    TestCertificates m_certificates;
    bool m_certificatesWritten = false;
    std::unique_ptr<FakeHttpServer> m_server;
    mutable std::mutex m_mutex;
    std::string m_token = "ya29.token-de-teste";
    Route m_drive;
    Route m_dropbox;
    Route m_file;
    std::int64_t m_fileSize = 64 * 1024 * 1024;
    std::vector<std::string> m_authorizations;
    std::atomic<int> m_driveRequests{0};
    std::atomic<int> m_fileRequests{0};
};

}
