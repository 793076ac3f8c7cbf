#pragma once

#include <string>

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

// Writes the three files into `folder`. The server certificate names only the
// address 127.0.0.1. Returns false when anything fails.
bool writeTestCertificates(const std::string &folder, TestCertificates &out);

}
