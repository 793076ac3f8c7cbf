#pragma once

#include <string>
#include <vector>

namespace fakes {

// A throw-away certificate authority and a server certificate it signed, for
// https fakes. Clients trust the CA through their CA-file setting, so certificate
// checks stay on in tests.
struct TestCertificates
{
    std::string caFile;     // PEM of the CA certificate
    std::string certFile;   // PEM of the server certificate
    std::string keyFile;    // PEM of the server's private key
};

// Writes the three files into `folder`. The server certificate names the address
// 127.0.0.1 and every host name of `dnsNames` ("*.example.com" wildcards too), so
// a client that reaches the fake through connect-to checks the real host name.
// Returns false when anything fails.
bool writeTestCertificates(const std::string &folder, TestCertificates &out,
                           const std::vector<std::string> &dnsNames = {});

}
