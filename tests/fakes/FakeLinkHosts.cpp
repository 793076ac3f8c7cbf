/*
 * Builds three https servers that share one certificate and puts a protocol fake on each. The
 * constructor writes the certificate first, then creates the servers, then the fakes that install
 * their routes. start() has to succeed before connectTo() is useful, because its entries carry the
 * ports bound there.
 */
#include "fakes/FakeLinkHosts.h"

namespace fakes {

namespace {

std::vector<std::string> allNames()
{
    std::vector<std::string> names = FakeLinkHosts::googleNames();
    for (const std::string &name : FakeLinkHosts::dropboxNames())
        names.push_back(name);
    for (const std::string &name : FakeOneDrive::hostNames())
        names.push_back(name);
    return names;
}

}

std::vector<std::string> FakeLinkHosts::googleNames()
{
    return {"www.googleapis.com"};
}

std::vector<std::string> FakeLinkHosts::dropboxNames()
{
    return {FakeDropbox::wwwHost, "dropbox.com", FakeDropbox::contentHost};
}

FakeLinkHosts::FakeLinkHosts(const std::string &folder)
{
    m_certificatesWritten = writeTestCertificates(folder, m_certificates, allNames());
    const FakeTls tls{m_certificates.certFile, m_certificates.keyFile};
    m_google = std::make_unique<FakeHttpServer>(tls);
    m_dropbox = std::make_unique<FakeHttpServer>(tls);
    m_microsoft = std::make_unique<FakeHttpServer>(tls);
    m_drive = std::make_unique<FakeDrive>(*m_google);
    m_dropboxHost = std::make_unique<FakeDropbox>(*m_dropbox);
    m_oneDrive = std::make_unique<FakeOneDrive>(*m_microsoft);
}

// Handlers run inside the fakes, and those are destroyed before the servers, so serving has to end
// first.
FakeLinkHosts::~FakeLinkHosts()
{
    stop();
}

// A failed certificate write is reported here, and the chain stops at the first server that fails,
// leaving later ones unstarted.
bool FakeLinkHosts::start()
{
    return m_certificatesWritten && m_google->start() && m_dropbox->start() && m_microsoft->start();
}

void FakeLinkHosts::stop()
{
    m_google->stop();
    m_dropbox->stop();
    m_microsoft->stop();
}

std::vector<std::string> FakeLinkHosts::connectTo() const
{
    std::vector<std::string> entries;
    const auto add = [&entries](const std::vector<std::string> &names, const FakeHttpServer &server) {
        for (const std::string &name : names)
            entries.push_back(name + ":443:127.0.0.1:" + std::to_string(server.port()));
    };
    add(googleNames(), *m_google);
    add(dropboxNames(), *m_dropbox);
    add(FakeOneDrive::hostNames(), *m_microsoft);
    return entries;
}

}
