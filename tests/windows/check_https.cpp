// Test-only helper: one https GET through WinHTTP, the server's certificate checked against this
// Windows' store (the test run's Wine prefix), to tell before the suite runs whether https can work
// at all. Any answer of the server passes. Otherwise one line says why, and the exit code is 1.
// Wine reports every rejected certificate as a failed handshake (ERROR_WINHTTP_SECURE_CHANNEL_ERROR),
// so the line also says what this Windows finds wrong with the certificate the server presents
// (given as a PEM file), as WinHTTP's own check asks it.
// Usage: check_https <https address> <the server's certificate file>
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <string>

#include "pem_certificate.h"

namespace {

struct Named {
    DWORD code;
    const char* text;
};

struct WinHttpError {
    DWORD code;
    const char* text;
    bool about_certificate;  // a failure of TLS, where the certificate may be what was rejected
};

constexpr WinHttpError winhttp_errors[] = {
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "ERROR_WINHTTP_SECURE_CHANNEL_ERROR", true},
    {ERROR_WINHTTP_SECURE_FAILURE, "ERROR_WINHTTP_SECURE_FAILURE", true},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "ERROR_WINHTTP_SECURE_INVALID_CA", true},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "ERROR_WINHTTP_SECURE_INVALID_CERT", true},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "ERROR_WINHTTP_SECURE_CERT_CN_INVALID", true},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "ERROR_WINHTTP_SECURE_CERT_DATE_INVALID", true},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, "ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE", true},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, "ERROR_WINHTTP_SECURE_CERT_REV_FAILED", true},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "ERROR_WINHTTP_SECURE_CERT_REVOKED", true},
    {ERROR_WINHTTP_CANNOT_CONNECT, "ERROR_WINHTTP_CANNOT_CONNECT: no server listens there", false},
    {ERROR_WINHTTP_CONNECTION_ERROR, "ERROR_WINHTTP_CONNECTION_ERROR: the connection broke", false},
    {ERROR_WINHTTP_TIMEOUT, "ERROR_WINHTTP_TIMEOUT: the server did not answer in time", false},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "ERROR_WINHTTP_NAME_NOT_RESOLVED: the host name is unknown", false},
    {ERROR_WINHTTP_INVALID_URL, "ERROR_WINHTTP_INVALID_URL: not an https address", false},
};

// What the chain engine finds wrong, in the order WinHTTP asks.
constexpr Named chain_faults[] = {
    {CERT_TRUST_IS_NOT_TIME_VALID, "it has expired or is not valid yet"},
    {CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN, "it is not trusted: its CA is not in the Root store"},
    {CERT_TRUST_IS_REVOKED, "it was revoked"},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "it is not for server authentication"},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "a signature of its chain does not verify"},
};

// The status code of the server's answer, or 0 with the WinHTTP error in GetLastError.
DWORD status_of_get(const std::wstring& address)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return 0;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // Straight to the server: the user's proxy settings are not what this checks.
    HINTERNET session = WinHttpOpen(L"Vorlix test set-up", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = session ? WinHttpConnect(session, host.c_str(), parts.nPort, 0) : nullptr;
    HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
                                   : nullptr;
    DWORD status = 0;
    DWORD size = sizeof status;
    const bool answered =
        request && WinHttpSetTimeouts(session, 10000, 10000, 30000, 30000) &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr) &&
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
    const DWORD error = GetLastError();
    for (HINTERNET handle : {request, connection, session})
        if (handle)
            WinHttpCloseHandle(handle);
    SetLastError(error);
    return answered ? status : 0;
}

// What this Windows finds wrong with the server's certificate for the host, as WinHTTP asks it: its
// chain to a trusted root, then whether it names the host.
std::string certificate_fault(const char* certificate_file, const std::wstring& address)
{
    PCCERT_CONTEXT certificate = certificate_of_pem_file(certificate_file);
    if (!certificate)
        return std::string("no certificate in ") + certificate_file;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    std::wstring host;
    if (WinHttpCrackUrl(address.c_str(), 0, 0, &parts))
        host.assign(parts.lpszHostName, parts.dwHostNameLength);
    CERT_CHAIN_PARA chain_parameters{};
    chain_parameters.cbSize = sizeof chain_parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    std::string fault = "the chain of the server's certificate cannot be built";
    if (CertGetCertificateChain(nullptr, certificate, nullptr, nullptr, &chain_parameters, 0, nullptr, &chain)) {
        fault.clear();
        for (const Named& known : chain_faults)
            if (fault.empty() && (chain->TrustStatus.dwErrorStatus & known.code))
                fault = std::string("the server's certificate is rejected: ") + known.text;
        if (fault.empty() && chain->TrustStatus.dwErrorStatus)
            fault = "the server's certificate is rejected (chain status " +
                    std::to_string(chain->TrustStatus.dwErrorStatus) + ")";
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = host.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS verdict{};
        verdict.cbSize = sizeof verdict;
        if (fault.empty() && CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict) &&
            verdict.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
            fault = "the server's certificate is rejected: it does not name the host";
        if (fault.empty())
            fault = "this Windows finds nothing wrong with the server's certificate";
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(certificate);
    return fault;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_https <https address> <the server's certificate file>\n");
        return 2;
    }
    const std::string address = argv[1];
    const std::wstring wide_address(address.begin(), address.end());
    if (status_of_get(wide_address) != 0)
        return 0;
    const DWORD error = GetLastError();
    std::string reason = "WinHTTP error " + std::to_string(error);
    for (const WinHttpError& known : winhttp_errors)
        if (known.code == error) {
            reason += std::string(" (") + known.text + ")";
            if (known.about_certificate)
                reason += ": " + certificate_fault(argv[2], wide_address);
        }
    std::printf("https cannot work under this Wine: a GET of %s through WinHTTP failed with %s\n", address.c_str(),
                reason.c_str());
    return 1;
}
