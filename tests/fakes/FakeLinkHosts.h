#pragma once

#include "fakes/FakeDrive.h"
#include "fakes/FakeDropbox.h"
#include "fakes/FakeHttpServer.h"
#include "fakes/FakeOneDrive.h"
#include "fakes/TestCertificates.h"

#include <memory>
#include <string>
#include <vector>

namespace fakes {

// The three hosts of share links as loopback https servers under their real
// names: the Drive API (www.googleapis.com), Dropbox and OneDrive/SharePoint. One
// throw-away certificate authority signs a certificate for every name; a client
// trusts that CA and maps each name to its server with libcurl's connect-to, so
// its addresses and host-name checks stay exactly as in production.
class FakeLinkHosts
{
public:
    // Writes the certificates into `folder` (which must exist).
    explicit FakeLinkHosts(const std::string &folder);
    ~FakeLinkHosts();

    bool start();
    void stop();

    // "HOST:443:127.0.0.1:PORT" for every name of the three servers.
    std::vector<std::string> connectTo() const;
    const std::string &caFile() const { return m_certificates.caFile; }

    FakeHttpServer &googleServer() { return *m_google; }
    FakeHttpServer &dropboxServer() { return *m_dropbox; }
    FakeHttpServer &microsoftServer() { return *m_microsoft; }
    FakeDrive &drive() { return *m_drive; }
    FakeDropbox &dropbox() { return *m_dropboxHost; }
    FakeOneDrive &oneDrive() { return *m_oneDrive; }

    static std::vector<std::string> googleNames();
    static std::vector<std::string> dropboxNames();

private:
    TestCertificates m_certificates;
    bool m_certificatesWritten = false;
    std::unique_ptr<FakeHttpServer> m_google;
    std::unique_ptr<FakeHttpServer> m_dropbox;
    std::unique_ptr<FakeHttpServer> m_microsoft;
    std::unique_ptr<FakeDrive> m_drive;
    std::unique_ptr<FakeDropbox> m_dropboxHost;
    std::unique_ptr<FakeOneDrive> m_oneDrive;
};

}
